/*
 * Picks the shortest code that holds a number exactly and writes or measures records with it.
 * Measuring and writing both go through number_code, so the length put in a prefix agrees with the
 * bytes that follow.
 */
#include "store/structured/element_record.h"

#include <bit>
#include <cmath>

#include "store/state/bytes.h"

namespace dbv::store {

// The order of the tests decides the code: 200 takes kByte, -100 kNegativeByte, 300 kWord and -300
// kShort. kShort is therefore reached only by values below -128.
std::uint8_t number_code(double x) {
  // The range test comes first so that NaN, infinities and huge values never
  // reach the integer conversion.
  if (!(x >= -2147483648.0 && x <= 2147483647.0) || std::trunc(x) != x) return element::kDouble;
  if (x >= 0 && x <= 255) return element::kByte;
  if (x >= -128 && x <= 127) return element::kNegativeByte;
  if (x >= 0 && x <= 65535) return element::kWord;
  if (x >= -32768 && x <= 32767) return element::kShort;
  return element::kLong;
}

int number_payload_size(double x) {
  switch (number_code(x)) {
    case element::kByte:
    case element::kNegativeByte: return 1;
    case element::kShort:
    case element::kWord: return 2;
    case element::kLong: return 4;
    default: return 8;
  }
}

std::uint8_t* encode_number(std::uint8_t* cursor, double x) {
  std::uint8_t code = number_code(x);
  *cursor++ = code;
  if (code == element::kDouble) {
    store_u64(cursor, std::bit_cast<std::uint64_t>(x));
    return cursor + 8;
  }
  // Exact, because number_code lets only whole numbers in the 32-bit range get this far. The
  // narrower casts below keep the low bits: -129 is stored as 7F FF, and the code tells a reader
  // about the sign.
  auto t = static_cast<std::int32_t>(x);
  switch (code) {
    case element::kByte:
    case element::kNegativeByte: *cursor = static_cast<std::uint8_t>(t); return cursor + 1;
    case element::kShort:
    case element::kWord: store_u16(cursor, static_cast<std::uint16_t>(t)); return cursor + 2;
    default: store_i32(cursor, t); return cursor + 4;
  }
}

std::uint32_t element_record_size(const Item& element) {
  switch (element.type()) {
    case ItemType::kCharacter: return 3 + static_cast<std::uint32_t>(element.text().size());
    case ItemType::kNumeric: return 1 + static_cast<std::uint32_t>(number_payload_size(element.number()));
    case ItemType::kLogical: return 2;
    case ItemType::kDate: return 9;
    default: return 1;
  }
}

// A missing element counts 1, the lone code byte written for it.
std::uint32_t array_body_size(const Frame& frame, int argument, std::size_t n) {
  std::uint32_t size = kArrayCountSize;
  for (std::size_t i = 1; i <= n; ++i) {
    const Item* element = frame.element(argument, i);
    size += element == nullptr ? 1 : element_record_size(*element);
  }
  return size;
}

}  // namespace dbv::store
