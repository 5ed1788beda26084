// The value a block of a DBV file holds, read from the file's bytes the way
// the store reads it back.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "dbv/inspect.h"

namespace dbv::tools {

using inspect::BlockValue;

// REQUIRES: a block whose prefix and max(length, 6) data bytes lie inside
// `bytes` at `offset` (as the verifier's walk places them).
BlockValue read_block_value(std::span<const std::uint8_t> bytes, std::uint32_t offset);

}  // namespace dbv::tools
