// Character values are in the DOS code page of the application that stored
// them; the tools show them as UTF-8.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dbv::host {
class CharsetConverter;
}

namespace dbv::tools {

class Transcoder {
 public:
  // `name`: a code page number ("437", "850", "1252"), any name iconv knows
  // ("CP437", "ISO-8859-1"), or "none" to keep the bytes. Null with `error`
  // set when the name is unknown.
  static std::unique_ptr<Transcoder> open(std::string_view name, std::string* error);
  ~Transcoder();
  Transcoder(const Transcoder&) = delete;
  Transcoder& operator=(const Transcoder&) = delete;

  // The bytes as UTF-8; nullopt when they have no text form (a byte the code
  // page leaves undefined, or, with "none", bytes that are not UTF-8).
  std::optional<std::string> to_utf8(std::string_view bytes) const;
  // UTF-8 text as the code page's bytes; nullopt when the text is not UTF-8
  // or holds a character the code page lacks. With "none", the text as it is.
  std::optional<std::string> from_utf8(std::string_view text) const;

 private:
  Transcoder() = default;
  std::unique_ptr<host::CharsetConverter> iconv_;  // null for "none"
  std::unique_ptr<host::CharsetConverter> back_;   // UTF-8 to the code page; null for "none"
};

bool is_valid_utf8(std::string_view bytes);
// Upper-case hexadecimal, no separators.
std::string hex(std::string_view bytes);
// The bytes that hexadecimal digits (either case) spell; nullopt for an odd
// count or a character that is no digit.
std::optional<std::string> unhex(std::string_view digits);

}  // namespace dbv::tools
