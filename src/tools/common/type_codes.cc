/*
 * Turns the type byte of a value block into something a person can read: a UTF-8 letter, a
 * plain-text form of that letter, or a short description. Each function works from the byte alone
 * and keeps no state, so a code that is not recognised still gets a letter and a name.
 */
#include "tools/common/type_codes.h"

#include "format/block.h"

namespace dbv::tools {

namespace type = format::type;

bool recognised_type(std::uint8_t code) { return type::recognised(code); }

std::string type_letter(std::uint8_t code) {
  unsigned point = code + 64u;
  // Code 63 gives 0x7F and still fits one byte; code 92 gives 0x9C, which becomes the two bytes C2
  // 9C.
  if (point < 0x80) return std::string(1, static_cast<char>(point));
  // Two UTF-8 bytes cover every code point up to 0x13F.
  return {static_cast<char>(0xC0 | (point >> 6)), static_cast<char>(0x80 | (point & 0x3F))};
}

std::string type_letter_text(std::uint8_t code) {
  unsigned point = code + 64u;
  // Code 3 gives 67 and so "C"; code 63 gives 127, a control character, and so "chr(127)".
  if (point > 0x20 && point < 0x7F) return std::string(1, static_cast<char>(point));
  return "chr(" + std::to_string(point) + ")";
}

std::string_view type_name(std::uint8_t code) {
  switch (code) {
    case type::kFree: return "free";
    case type::kArrayRequest: return "array request";
    case type::kBinary: return "binary";
    case type::kCharacter: return "character";
    case type::kDate: return "date";
    case type::kWhole: return "whole character";
    case type::kArray: return "array";
    case type::kLogical: return "logical";
    case type::kNumber: return "number";
    case type::kAddressed: return "addressed record";
    case type::kSlotTable: return "slot table";
    case type::kRefused: return "refused";
    case type::kBytesY: return "bytes Y";
    case type::kBytes156: return "bytes 156";
    default: return "unknown";
  }
}

}  // namespace dbv::tools
