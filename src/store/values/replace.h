// Storing a value: what V_REP takes from its arguments, and the writers that
// put a value into a new block in place of the old one.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "store/core.h"
#include "store/structured/structured.h"
#include "store/values/pointer.h"

namespace dbv::store {

// The type code and the bytes of the value to store, taken before any file is
// touched. `bytes` points into the frame's argument 1 or into `scalar`, so a
// ValueToStore stays where it was filled.
struct ValueToStore {
  ValueToStore() = default;
  ValueToStore(const ValueToStore&) = delete;
  ValueToStore& operator=(const ValueToStore&) = delete;

  std::uint8_t code = 0;
  std::string_view bytes;
  std::uint32_t address = 0;  // the record address a number carries for code 16
  std::array<std::uint8_t, 8> scalar{};
};

// 0, or 6301 (the type letter names no storable code) / 6302 (argument 1 has
// no storable host type and no letter is given).
int choose_value(const Frame& frame, ValueToStore* value);

// The 32-bit host address a numeric argument carries; 0 for none.
std::uint32_t address_argument(const Frame& frame, int n);

// Releases the old block unless the pointer is blank, then writes the value
// under `code`. False only when the release failed; a writer that stores
// nothing leaves the pointer blank (offset 0, counter 0xFF, state 0).
bool store_value(Core& core, ValuePointer* pointer, const ValueToStore& value, RecordBytes record);
// Writes a plain block of the bytes; none at all leaves the pointer blank.
void store_plain_value(Core& core, ValuePointer* pointer, std::string_view bytes, std::uint8_t code);

}  // namespace dbv::store
