// ElementRecords, the self-describing elements of an ArrayBody (format/element.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbv/frame.h"
#include "dbv/item.h"
#include "format/element.h"

namespace dbv::store {

namespace element = format::element;

inline constexpr std::size_t kArrayCountSize = element::kCountSize;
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
