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

#include <algorithm>
#include <array>
#include <cstdint>

namespace dbv::format {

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

// The 14 codes a block's type byte may hold, free space (0) included.
inline constexpr std::array<std::uint8_t, 14> kCodes = {kRefused,   kCharacter,    kNumber,    kLogical, kDate,
                                                        kBytes156,  kArrayRequest, kAddressed, kBytesY,  kWhole,
                                                        kSlotTable, kBinary,       kArray,     kFree};

constexpr bool recognised(std::uint8_t code) { return std::find(kCodes.begin(), kCodes.end(), code) != kCodes.end(); }
}  // namespace type

namespace block {
inline constexpr int kLength = 0;
inline constexpr int kCounter = 4;
inline constexpr int kType = 5;
inline constexpr std::uint32_t kPrefixSize = 6;
inline constexpr std::uint32_t kMinData = 6;  // a data area is never shorter
inline constexpr std::uint8_t kFillByte = 0x05;
inline constexpr std::uint32_t kMinSpace = kPrefixSize + kMinData;  // the least a block takes of the file

// The bytes of the file a block with prefix length `length` takes: its prefix
// and its data area.
constexpr std::uint64_t space(std::int32_t length) {
  return kPrefixSize + static_cast<std::uint64_t>(std::max<std::int64_t>(length, kMinData));
}
}  // namespace block

}  // namespace dbv::format
