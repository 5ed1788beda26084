// Arrays and the two structured record kinds, written into blocks and read back.
//
// Each writer allocates, advances pointer->counter and replaces pointer->offset;
// on a failed write it reports 7101 and leaves the pointer blank
// (offset 0, counter 0xFF, state 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/core.h"
#include "store/values/pointer.h"

namespace dbv::store {

// Stores argument 1 of the call in progress (core.frame, an array) as a block
// of type 7. Without host memory for its staging buffer it places nothing and
// reports 4001, the pointer blank.
bool store_array(Core& core, ValuePointer* pointer);

// An AddressedRecord as handed to V_REP: the bytes of a character value, or the
// host memory from a numeric address to the end of its block.
struct RecordBytes {
  const std::uint8_t* bytes = nullptr;  // null: no record given
  std::size_t available = 0;
};

// Checks a record before anything is released: 0, 6401 (no record, or no
// signature C3 6B) or 6402 (its H bytes or its attached buffer lie outside the
// record's bytes or host memory).
int check_addressed_record(Core& core, RecordBytes record);
// REQUIRES: check_addressed_record(core, record) == 0.
bool store_addressed_record(Core& core, ValuePointer* pointer, RecordBytes record);
// Fills the record at host address `destination` from the block body at
// `body_offset`. Sets 8402 (nothing loaded) when the stored record does not fit
// the destination's block or is not whole inside its own block, 4001 (nothing
// loaded) when there is no memory for its attached buffer.
void load_addressed_record(Core& core, std::int32_t body_offset, std::uint32_t destination);

// Checks a SlotTable value (it begins with "S") before anything is released: 0 or 6402.
int check_slot_table(Core& core, std::string_view bytes);
// REQUIRES: check_slot_table(core, bytes) == 0.
bool store_slot_table(Core& core, ValuePointer* pointer, std::string_view bytes);
// The rebuilt table's 54 + T bytes from the block body at `body_offset`; "" with
// 8402 when 54 + T bytes exceed a character value. An item whose slot index is
// not below T / 4 is not loaded (8402), nor one without memory (4001); items
// are read no further than the block's end (8402). The table comes back with
// every item that was loaded, whose memory is the caller's.
std::string load_slot_table(Core& core, std::int32_t body_offset);

}  // namespace dbv::store
