// The value a block of a DBV file holds, read from the file's bytes the way
// the store reads it back.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "dbv/item.h"

namespace dbv::tools {

struct BlockValue {
  std::uint8_t type = 0;
  // Strings, numbers, dates, logicals and arrays; the others stay raw.
  bool decoded = false;
  Item item;
  std::string raw;      // the value bytes, when not decoded
  std::string problem;  // why a block of a decodable type was left raw
};

// REQUIRES: a block whose prefix and max(length, 6) data bytes lie inside
// `bytes` at `offset` (as the verifier's walk places them).
BlockValue read_block_value(std::span<const std::uint8_t> bytes, std::uint32_t offset);

}  // namespace dbv::tools
