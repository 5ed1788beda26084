// What the type code of a value block means to a person looking at a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dbv::tools {

// One of the 14 codes a block may carry (0, free space, included).
bool recognised_type(std::uint8_t code);
// The type letter that names the code: the character code + 64 (92 gives the
// character 156), as a UTF-8 string of that code point.
std::string type_letter(std::uint8_t code);
// The letter as plain text: itself when printable ASCII, else "chr(N)".
std::string type_letter_text(std::uint8_t code);
// A short description: "character", "number", "array", ...; "unknown" otherwise.
std::string_view type_name(std::uint8_t code);

}  // namespace dbv::tools
