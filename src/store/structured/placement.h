// What every structured writer does around its block: find room for it, make
// the pointer designate it, and blank the pointer when the block is not stored.
#pragma once

#include <cstdint>

#include "store/core.h"
#include "store/values/pointer.h"

namespace dbv::store {

// The pointer as left by a store that wrote nothing usable: offset 0, counter
// 0xFF, state 0; it encodes as six blanks.
void blank_pointer(ValuePointer* pointer);

// Allocates a block of `size` body bytes in the current area's file, sets
// pointer->offset to it and advances pointer->counter. False, with the pointer
// blank and last_error set, when there is no open file (7301) or no room.
bool place_block(Core& core, ValuePointer* pointer, std::uint32_t size);

// Ends a store whose block was placed: a failed or short write is 7101 with
// the pointer blank. Returns `written`.
bool finish_block(Core& core, ValuePointer* pointer, bool written);

}  // namespace dbv::store
