// Arrays and the two structured record kinds, written into blocks and read back.
//
// Each writer allocates, advances pointer->counter and replaces pointer->offset;
// on a failed write it reports 7101 and leaves the pointer blank
// (offset 0, counter 0xFF, state 0).
#pragma once

#include <cstdint>
#include <string_view>

#include "store/core.h"
#include "store/values/pointer.h"

namespace dbv::store {

// Stores argument 1 of the call in progress (an array) as a block of type 7.
bool store_array(Core& core, ValuePointer* pointer);

// Checks an AddressedRecord before anything is released: 0, 6401 (signature)
// or 6402 (its bytes or its attached buffer lie outside host memory).
int check_addressed_record(Core& core, std::uint32_t address);
bool store_addressed_record(Core& core, ValuePointer* pointer, std::uint32_t address);
// REQUIRES: the current file is positioned at the block's body. Sets 8402
// when the stored record does not fit the destination.
void load_addressed_record(Core& core, std::uint32_t destination);

// Checks a SlotTable value before anything is released: 0 or 6402.
int check_slot_table(Core& core, std::string_view bytes);
bool store_slot_table(Core& core, ValuePointer* pointer, std::string_view bytes);
// REQUIRES: the current file is positioned at the block's body. The rebuilt
// table's 54 + T bytes; "" on failure with last_error set.
std::string load_slot_table(Core& core);

}  // namespace dbv::store
