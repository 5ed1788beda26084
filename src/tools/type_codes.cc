/*
 * Knows the type codes a DBV file may carry and puts them into letters and words. Both letter
 * functions add 64 to the code; one yields raw UTF-8, the other printable ASCII.
 */
#include "tools/type_codes.h"

#include <algorithm>
#include <iterator>

namespace dbv::tools {

namespace {
constexpr std::uint8_t kCodes[] = {21, 3, 14, 12, 4, 92, 1, 16, 25, 6, 19, 2, 7, 0};
}

// True for 0 as well, so callers looking for a value must exclude it.
bool recognised_type(std::uint8_t code) {
  return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

// Code 1 gives "A"; code 92 gives point 156, the bytes C2 9C.
std::string type_letter(std::uint8_t code) {
  unsigned point = code + 64u;
  if (point < 0x80) return std::string(1, static_cast<char>(point));
  // Two UTF-8 bytes cover every code point up to 0x13F.
  return {static_cast<char>(0xC0 | (point >> 6)), static_cast<char>(0x80 | (point & 0x3F))};
}

// Code 92 becomes "chr(156)", as do other points without a visible ASCII character.
std::string type_letter_text(std::uint8_t code) {
  unsigned point = code + 64u;
  if (point > 0x20 && point < 0x7F) return std::string(1, static_cast<char>(point));
  return "chr(" + std::to_string(point) + ")";
}

std::string_view type_name(std::uint8_t code) {
  switch (code) {
    case 0: return "free";
    case 1: return "array request";
    case 2: return "binary";
    case 3: return "character";
    case 4: return "date";
    case 6: return "whole character";
    case 7: return "array";
    case 12: return "logical";
    case 14: return "number";
    case 16: return "addressed record";
    case 19: return "slot table";
    case 21: return "refused";
    case 25: return "bytes Y";
    case 92: return "bytes 156";
    default: return "unknown";
  }
}

}  // namespace dbv::tools
