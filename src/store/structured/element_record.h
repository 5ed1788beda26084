// ElementRecords, the self-describing elements of an ArrayBody:
//
//   offset width field
//    0      2    element count N, unsigned
//    2      ...  N ElementRecords: one ElementCode byte, then its payload
//
// Numbers take the smallest integer form that holds them exactly, else a double.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbv/frame.h"
#include "dbv/item.h"

namespace dbv::store {

namespace element {
inline constexpr std::uint8_t kOther = 0;   // nested array, NIL, anything unstorable: no payload
inline constexpr std::uint8_t kByte = 1;    // 0 to 255
inline constexpr std::uint8_t kNegativeByte = 2;  // -128 to -1
inline constexpr std::uint8_t kShort = 3;   // -32768 to -129
inline constexpr std::uint8_t kWord = 4;    // 256 to 65535
inline constexpr std::uint8_t kLong = 5;    // the rest of the signed 32-bit range
inline constexpr std::uint8_t kString = 7;  // 2-byte length L, then L bytes
inline constexpr std::uint8_t kSingle = 8;  // only ever read
inline constexpr std::uint8_t kDouble = 9;
inline constexpr std::uint8_t kDate = 10;   // YYYYMMDD, eight blanks for the empty date
inline constexpr std::uint8_t kLogical = 11;
}  // namespace element

inline constexpr std::size_t kArrayCountSize = 2;
// Bodies are written for at most this many elements, the count's range.
inline constexpr std::size_t kMaxStoredElements = 0xFFFF;

// The ElementCode of a number (1 to 5 or 9); -0.0 is integral and takes code 1.
std::uint8_t number_code(double x);
// 1, 2, 4 or 8: the payload length of number_code(x).
int number_payload_size(double x);
// Writes x's code and payload at `cursor` (at most 9 bytes); returns the cursor past them.
std::uint8_t* encode_number(std::uint8_t* cursor, double x);
// The whole record's length: code byte plus payload.
std::uint32_t element_record_size(const Item& element);
// 2 plus the record lengths of elements 1 to n of argument `argument`.
std::uint32_t array_body_size(const Frame& frame, int argument, std::size_t n);

}  // namespace dbv::store
