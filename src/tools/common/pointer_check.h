// The store's check of a six-character pointer against the block it
// designates, made on a file's bytes, so that the tools refuse exactly the
// pointers the store refuses and with the same codes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace dbv::tools {

struct PointerCheck {
  int code = 0;  // 0, or the store's code: 6201, 6202, 6207, 6211, 6213, 6214, 6215
  bool blank = false;
  std::uint32_t offset = 0;
  std::uint8_t counter = 0;
};

class ByteSource;

// Examines the first six characters of `pointer`; fewer than six are invalid (6201).
PointerCheck check_pointer(std::span<const std::uint8_t> file, std::string_view pointer);
PointerCheck check_pointer(ByteSource& file, std::string_view pointer);
// The same check of a file not held in memory: `read_prefix` gives the six
// bytes at an offset, zero where the file ends.
PointerCheck check_pointer(std::string_view pointer, std::uint64_t file_size,
                           const std::function<void(std::uint32_t offset, std::uint8_t prefix[6])>& read_prefix);

// The six-character form of a block's pointer.
std::string pointer_text(std::uint32_t offset, std::uint8_t counter);

}  // namespace dbv::tools
