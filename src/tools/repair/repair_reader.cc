/*
 * Serves reads at arbitrary offsets from a cache of pages that are loaded on demand. The field
 * readers and bytes() go through read(), which clips the range to the size taken at construction
 * and copies page by page. page() finds or loads each page and keeps recency_ and pages_ in step,
 * one entry in each per cached page. A read error is remembered for failed() and error().
 */
#include "tools/repair/repair_reader.h"

#include <algorithm>
#include <cstring>

#include "format/bytes.h"

namespace dbv::tools {

FileReader::FileReader(Files& files, int handle) : files_(files), handle_(handle) {
  std::uint32_t size = 0;
  error_ = files_.size(handle_, &size);
  failed_ = error_ != dos::kOk;
  size_ = failed_ ? 0 : size;
}

const std::vector<std::uint8_t>& FileReader::page(std::uint64_t index) {
  auto it = pages_.find(index);
  if (it != pages_.end()) {
    // splice moves the list node without invalidating iterators, so the stored `place` stays
    // right.
    recency_.splice(recency_.begin(), recency_, it->second.place);
    return it->second.bytes;
  }
  std::vector<std::uint8_t> bytes;
  if (pages_.size() >= kPages) {
    auto oldest = pages_.find(recency_.back());
    // The evicted page's buffer is reused for the new one.
    bytes = std::move(oldest->second.bytes);
    pages_.erase(oldest);
    recency_.pop_back();
  }
  std::uint64_t start = index * kPageSize;
  // The index must lie inside the file, or size_ - start wraps around; read() sees to that. In a
  // file of 70,000 bytes page 1 holds 4,464.
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kPageSize, size_ - start)));
  std::uint32_t got = 0;
  while (got < bytes.size()) {
    std::uint32_t done = 0;
    int e = files_.read_at(handle_, static_cast<std::uint32_t>(start + got), bytes.data() + got,
                           static_cast<std::uint32_t>(bytes.size() - got), &done);
    if (e != dos::kOk) {
      failed_ = true;
      error_ = e;
    }
    // A read of zero bytes without an error must end the loop too, or it would never finish.
    if (e != dos::kOk || done == 0) break;
    got += done;
  }
  // Bytes that could not be read are zero, as a short read leaves them; failed() says so.
  std::fill(bytes.begin() + got, bytes.end(), 0);
  recency_.push_front(index);
  return pages_.emplace(index, Cached{std::move(bytes), recency_.begin()}).first->second.bytes;
}

std::uint32_t FileReader::read(std::uint64_t offset, void* out, std::uint32_t n) {
  if (offset >= size_) return 0;
  std::uint64_t end = std::min<std::uint64_t>(offset + n, size_);
  auto* to = static_cast<std::uint8_t*>(out);
  for (std::uint64_t at = offset; at < end;) {
    const auto& bytes = page(at / kPageSize);
    std::uint64_t in_page = at % kPageSize;
    std::uint64_t take = std::min<std::uint64_t>(end - at, bytes.size() - in_page);
    std::memcpy(to + (at - offset), bytes.data() + in_page, static_cast<std::size_t>(take));
    at += take;
  }
  return static_cast<std::uint32_t>(end - offset);
}

std::span<const std::uint8_t> FileReader::bytes(std::uint64_t offset, std::size_t count) {
  // The span returned points into scratch_, so the next call of bytes() overwrites it.
  scratch_.resize(count);
  std::uint32_t n = read(offset, scratch_.data(), static_cast<std::uint32_t>(count));
  return {scratch_.data(), n};
}

std::int32_t FileReader::i32(std::uint64_t offset) {
  std::uint8_t b[4] = {};
  read(offset, b, 4);
  return format::load_i32(b);
}

std::int16_t FileReader::i16(std::uint64_t offset) {
  std::uint8_t b[2] = {};
  read(offset, b, 2);
  return format::load_i16(b);
}

std::uint8_t FileReader::u8(std::uint64_t offset) {
  std::uint8_t b = 0;
  read(offset, &b, 1);
  return b;
}

}  // namespace dbv::tools
