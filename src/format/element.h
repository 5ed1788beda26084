// ArrayBodies, the block bodies of stored arrays (type 7), and their
// self-describing ElementRecords:
//
//   offset width field
//    0      2    element count N, unsigned
//    2      ...  N ElementRecords: one ElementCode byte, then its payload
//
// Numbers take the smallest integer form that holds them exactly, else a double.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dbv::format::element {

inline constexpr std::uint8_t kOther = 0;         // nested array, NIL, anything unstorable: no payload
inline constexpr std::uint8_t kByte = 1;          // 0 to 255
inline constexpr std::uint8_t kNegativeByte = 2;  // -128 to -1
inline constexpr std::uint8_t kShort = 3;         // -32768 to -129
inline constexpr std::uint8_t kWord = 4;          // 256 to 65535
inline constexpr std::uint8_t kLong = 5;          // the rest of the signed 32-bit range
inline constexpr std::uint8_t kString = 7;        // 2-byte length L, then L bytes
inline constexpr std::uint8_t kSingle = 8;        // only ever read
inline constexpr std::uint8_t kDouble = 9;
inline constexpr std::uint8_t kDate = 10;  // YYYYMMDD, eight blanks for the empty date
inline constexpr std::uint8_t kLogical = 11;

inline constexpr std::size_t kCountSize = 2;
// The payload's fixed part by ElementCode (a string's is its length L); code 6
// is none.
inline constexpr std::size_t kPayload[] = {0, 1, 1, 2, 2, 4, 0, 2, 4, 8, 8, 1};
inline constexpr std::uint8_t kUnused = 6;

}  // namespace dbv::format::element
