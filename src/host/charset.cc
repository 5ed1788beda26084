/*
 * Each converter owns one iconv descriptor, which open acquires and the destructor closes. A
 * conversion changes the descriptor's state even though convert is const, so calls on one
 * converter must not overlap.
 */
#include "host/charset.h"

#include <iconv.h>

namespace dbv::host {

namespace {
iconv_t as_iconv(void* p) { return static_cast<iconv_t>(p); }
}  // namespace

std::unique_ptr<CharsetConverter> CharsetConverter::open(const std::string& to, const std::string& from) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return std::unique_ptr<CharsetConverter>(new CharsetConverter(cd));
}

CharsetConverter::~CharsetConverter() { iconv_close(as_iconv(handle_)); }

std::optional<std::string> CharsetConverter::convert(std::string_view bytes, std::size_t out_size) const {
  // Back to the initial shift state, which an earlier call that failed midway may have left
  // changed.
  iconv(as_iconv(handle_), nullptr, nullptr, nullptr, nullptr);
  std::string out(out_size, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* to = out.data();
  std::size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(as_iconv(handle_), &in, &in_left, &to, &out_left) == static_cast<std::size_t>(-1)) return std::nullopt;
  }
  // Null input flushes a stateful set's closing shift sequence, which must also fit in out_size.
  if (iconv(as_iconv(handle_), nullptr, nullptr, &to, &out_left) == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace dbv::host
