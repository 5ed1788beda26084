// Value blocks: a six-byte BlockPrefix, then the data area.
//
//   offset width field
//    0      4    length   value bytes after the prefix (signed); a FreeTag's extent size
//    4      1    counter  the update counter; 0xFF in a FreeTag
//    5      1    type     type code; 0 in a FreeTag
//
// A plain block's data area is max(length, 6) bytes: the value, then fill
// bytes 0x05 up to 6.
#pragma once

#include <cstdint>

#include "store/core.h"

namespace dbv::store {

namespace type {
inline constexpr std::uint8_t kFree = 0;
inline constexpr std::uint8_t kArrayRequest = 1;  // "A": stored as kArray
inline constexpr std::uint8_t kBinary = 2;        // "B"
inline constexpr std::uint8_t kCharacter = 3;     // "C"
inline constexpr std::uint8_t kDate = 4;          // "D"
inline constexpr std::uint8_t kWhole = 6;         // "F": read back whole
inline constexpr std::uint8_t kArray = 7;         // "G"
inline constexpr std::uint8_t kLogical = 12;      // "L"
inline constexpr std::uint8_t kNumber = 14;       // "N"
inline constexpr std::uint8_t kAddressed = 16;    // "P"
inline constexpr std::uint8_t kSlotTable = 19;    // "S"
inline constexpr std::uint8_t kRefused = 21;      // "U": never written; marks a failed check
inline constexpr std::uint8_t kBytesY = 25;       // "Y"
inline constexpr std::uint8_t kBytes156 = 92;     // the character 156
}  // namespace type

inline constexpr std::uint8_t kFillByte = 0x05;
inline constexpr int kPrefixSize = 6;

struct BlockPrefix {
  std::int32_t length = 0;
  std::uint8_t counter = 0;
  std::uint8_t type = 0;
};

void encode_prefix(const BlockPrefix& prefix, std::uint8_t out[6]);
BlockPrefix decode_prefix(const std::uint8_t in[6]);
// True for the 14 recognised type codes: 21, 3, 14, 12, 4, 92, 1, 16, 25, 6, 19, 2, 7, 0.
bool find_type_code(std::uint8_t code);
// Writes prefix, bytes and fill at `offset` in the current area's file.
// False with last_error 7101 when the prefix or the bytes were written short.
bool write_plain_block(Core& core, std::int32_t offset, std::uint16_t n, const std::uint8_t* bytes,
                       std::uint8_t counter, std::uint8_t type);

}  // namespace dbv::store
