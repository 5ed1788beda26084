/*
 * Converts character values between a code page and UTF-8, and bytes to and from hexadecimal. A
 * Transcoder holds one converter for each direction; with "none" both stay null, and text passes
 * through unchanged once it is found to be valid UTF-8. The same strict UTF-8 check guards the
 * input of one direction and the output of the other.
 */
#include "tools/common/codepage.h"

#include <algorithm>
#include <cctype>

#include "host/charset.h"

namespace dbv::tools {

namespace {

// A bare number gets the prefix iconv expects, so "437" becomes "CP437"; other names, and the
// empty one, pass unchanged.
std::string iconv_name(std::string_view name) {
  bool digits = !name.empty() && std::all_of(name.begin(), name.end(),
                                             [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  return digits ? "CP" + std::string(name) : std::string(name);
}

}  // namespace

std::unique_ptr<Transcoder> Transcoder::open(std::string_view name, std::string* error) {
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<Transcoder> t(new Transcoder());
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "none") return t;
  t->iconv_ = host::CharsetConverter::open("UTF-8", iconv_name(name));
  t->back_ = host::CharsetConverter::open(iconv_name(name), "UTF-8");
  // Both directions must open; a null converter left in place would later be taken for "none".
  if (t->iconv_ == nullptr || t->back_ == nullptr) {
    *error = "unknown code page \"" + std::string(name) + "\"";
    return nullptr;
  }
  return t;
}

// Defined here, where CharsetConverter is a complete type, as the unique_ptr members need in order
// to delete it.
Transcoder::~Transcoder() = default;

std::optional<std::string> Transcoder::to_utf8(std::string_view bytes) const {
  if (iconv_ == nullptr) {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  // No single-byte code page needs more than four bytes of UTF-8 per byte.
  std::optional<std::string> out = iconv_->convert(bytes, bytes.size() * 4 + 4);
  if (!out || !is_valid_utf8(*out)) return std::nullopt;
  return out;
}

std::optional<std::string> Transcoder::from_utf8(std::string_view text) const {
  if (!is_valid_utf8(text)) return std::nullopt;
  if (back_ == nullptr) return std::string(text);
  // A single-byte code page never needs more bytes than the UTF-8 text has.
  return back_->convert(text, text.size() + 4);
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t point;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // n is the number of continuation bytes still to come, and point starts with the payload
      // bits of the lead byte. C0 and C1 are left out above because they could only begin overlong
      // forms.
      n = 1;
      point = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      point = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      point = c & 0x07;
    } else {
      return false;
    }
    // i + n is the index of the last byte needed. For E2 82 that is 2 in a string of size 2, so
    // the sequence is cut short.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      point = (point << 6) | (d & 0x3F);
    }
    // Refuses overlong forms, surrogates and points past 10FFFF. ED A0 80 builds up D, 360, D800
    // and falls in the surrogate range.
    if ((n == 2 && point < 0x800) || (n == 3 && point < 0x10000) || point > 0x10FFFF ||
        (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    // Without the cast a byte from 80 up could be negative and index outside the digits.
    auto b = static_cast<unsigned char>(ch);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// An empty input gives an empty string, not nullopt. "7f" gives 7 * 16 + 15 = 127.
std::optional<std::string> unhex(std::string_view digits) {
  if (digits.size() % 2 != 0) return std::nullopt;
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    int high = value(digits[i]);
    int low = value(digits[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

}  // namespace dbv::tools
