// Random reads of a DBV file through a handle, in bounded memory: a few
// megabytes of pages are kept, the least recently used given up first, so
// that a walk of a file of any size holds only the pages around it.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include "dbv/files.h"
#include "tools/common/byte_source.h"

namespace dbv::tools {

class FileReader final : public ByteSource {
 public:
  static constexpr std::uint32_t kPageSize = 64u << 10;
  static constexpr std::size_t kPages = 64;  // 4 MiB

  // REQUIRES: `handle` stays open while the reader is used; the file is not
  // written through another handle meanwhile.
  FileReader(Files& files, int handle);

  // The file's size when the reader was made.
  std::uint64_t size() const override { return size_; }
  std::span<const std::uint8_t> bytes(std::uint64_t offset, std::size_t count) override;
  // Copies the bytes at [offset, offset + n) that the file holds into `out`;
  // the count copied (short at the end of the file or on a read error).
  std::uint32_t read(std::uint64_t offset, void* out, std::uint32_t n);
  // Whether [offset, offset + n) lies inside the file.
  bool holds(std::uint64_t offset, std::uint64_t n) const { return offset + n <= size_ && offset + n >= offset; }
  // Little-endian fields; zero beyond the end of the file.
  std::int32_t i32(std::uint64_t offset);
  std::int16_t i16(std::uint64_t offset);
  std::uint8_t u8(std::uint64_t offset);
  // True once a read failed (not merely came up short at the end).
  bool failed() const { return failed_; }
  int error() const { return error_; }

 private:
  const std::vector<std::uint8_t>& page(std::uint64_t index);

  Files& files_;
  int handle_;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> scratch_;
  bool failed_ = false;
  int error_ = 0;
  std::list<std::uint64_t> recency_;  // page indexes, most recent first
  struct Cached {
    std::vector<std::uint8_t> bytes;
    std::list<std::uint64_t>::iterator place;
  };
  std::unordered_map<std::uint64_t, Cached> pages_;
};

}  // namespace dbv::tools
