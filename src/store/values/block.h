// Value blocks: a six-byte BlockPrefix, then the data area (the offset table
// is in format/block.h).
#pragma once

#include <cstdint>

#include "format/block.h"
#include "store/core.h"

namespace dbv::store {

namespace type = format::type;

inline constexpr std::uint8_t kFillByte = format::block::kFillByte;
inline constexpr int kPrefixSize = static_cast<int>(format::block::kPrefixSize);

struct BlockPrefix {
  std::int32_t length = 0;
  std::uint8_t counter = 0;
  std::uint8_t type = 0;
};

void encode_prefix(const BlockPrefix& prefix, std::uint8_t out[6]);
BlockPrefix decode_prefix(const std::uint8_t in[6]);
// True for the 14 codes of type::kCodes.
bool find_type_code(std::uint8_t code);
// Writes prefix, bytes and fill at `offset` in the current area's file.
// False with last_error 7101 when the prefix or the bytes were written short.
bool write_plain_block(Core& core, std::int32_t offset, std::uint16_t n, const std::uint8_t* bytes,
                       std::uint8_t counter, std::uint8_t type);

}  // namespace dbv::store
