// Conversion between two character sets the system knows by name (iconv).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dbv::host {

class CharsetConverter {
 public:
  // Null when the system knows either name not.
  static std::unique_ptr<CharsetConverter> open(const std::string& to, const std::string& from);
  ~CharsetConverter();
  CharsetConverter(const CharsetConverter&) = delete;
  CharsetConverter& operator=(const CharsetConverter&) = delete;

  // The whole of `bytes` converted, in at most `out_size` bytes; nullopt on any
  // byte the conversion refuses or when the result would not fit.
  std::optional<std::string> convert(std::string_view bytes, std::size_t out_size) const;

 private:
  explicit CharsetConverter(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace dbv::host
