// The pages of a file that one handle read last, for a handle that keeps every
// other writer out (see posix_files.h): small reads near one another, such as
// a block's prefix and then its bytes, cost one system call instead of several.
//
// Pages are kPage bytes at multiples of kPage; a page read at the end of the
// file holds only the bytes that were there. The handle's own writes go
// through the cache (write-through: the file is always written at once), so
// the cached bytes are the file's bytes as long as nobody else writes it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace dbv::host {

class ReadCache {
 public:
  static constexpr std::uint32_t kPage = 4096;
  static constexpr int kPages = 32;
  // Larger reads go to the file directly and leave the cache as it is.
  static constexpr std::uint32_t kLargestRead = 4 * kPage;

  // Copies [offset, offset + count) when every byte of it is cached.
  bool read(std::uint32_t offset, std::uint8_t* out, std::uint32_t count);
  // Takes `got` bytes read from the file at the page boundary `start`.
  void fill(std::uint32_t start, const std::uint8_t* bytes, std::uint32_t got);
  // Brings the cached pages up to date with a write that went out whole.
  void write(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count);
  void clear();

  // A buffer of `n` bytes for reading whole pages.
  std::uint8_t* scratch(std::uint32_t n);

 private:
  struct Page {
    std::uint32_t start = 0;
    std::uint32_t valid = 0;  // 0: the slot is free
    std::uint64_t used = 0;
    std::array<std::uint8_t, kPage> bytes;
  };
  Page* find(std::uint32_t start);

  std::vector<Page> pages_;
  std::vector<std::uint8_t> scratch_;
  std::uint64_t clock_ = 0;
};

}  // namespace dbv::host
