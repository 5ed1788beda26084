// The pages of a file that one handle has read, for a handle that keeps every
// other writer out (see posix_files.h): reads of a file that fits in the cache
// cost no system call once its pages have been read, and small reads near one
// another, such as a block's prefix and then its bytes, cost one instead of
// several.
//
// Pages are kPage bytes at multiples of kPage; a page read at the end of the
// file holds only the bytes that were there. The handle's own writes go
// through the cache (write-through: the file is always written at once), so
// the cached bytes are the file's bytes as long as nobody else writes it.
//
// Page memory is taken as pages are filled, so a small file costs only its
// own pages. Once `max_pages` are held, a new page takes the place of one not
// read since the clock hand last passed it (CLOCK): a read, fill or write
// costs time in proportion to the pages it touches, never to the pages held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace dbv::host {

class ReadCache {
 public:
  static constexpr std::uint32_t kPage = 4096;
  static constexpr std::uint32_t kMaxPages = 4096;
  // Larger reads go to the file directly and leave the cache as it is.
  static constexpr std::uint32_t kLargestRead = 4 * kPage;

  // REQUIRES: max_pages >= 1.
  explicit ReadCache(std::uint32_t max_pages = kMaxPages) : max_pages_(max_pages) {}

  // Copies [offset, offset + count) when every byte of it is cached.
  bool read(std::uint32_t offset, std::uint8_t* out, std::uint32_t count);
  // Takes `got` bytes read from the file at the page boundary `start`.
  void fill(std::uint32_t start, const std::uint8_t* bytes, std::uint32_t got);
  // Brings the cached pages up to date with a write that went out whole.
  // `old_end`, the file's size just before the write when known (else -1),
  // lets the write keep pages whose every byte it knows: one it covers whole,
  // and one past the old end, which holds the zeros of any gap before the
  // write; such a page is the first to go when room is needed, unless read.
  void write(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count, std::int64_t old_end = -1);
  // Drops every page and gives back their memory.
  void clear();

  std::uint32_t pages_held() const { return held_; }

  // A buffer of `n` bytes for reading whole pages.
  std::uint8_t* scratch(std::uint32_t n);

 private:
  struct Slot {
    std::uint32_t page = 0;   // the page's index in the file
    std::uint32_t valid = 0;  // bytes from the page's start; 0 while the slot is free
    bool referenced = false;  // read since the clock hand last passed
    std::unique_ptr<std::uint8_t[]> bytes;
  };
  // Which slot holds a page: open addressing with linear probing, at most
  // half full, so that a lookup costs no allocation and about one probe.
  struct Entry {
    std::uint32_t key = 0;  // the page's index + 1; 0: empty
    std::uint32_t slot = 0;
  };
  // Inline: a read the cache answers costs little more than this and its copy.
  Slot* find(std::uint32_t page) {
    if (held_ == 0) return nullptr;
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = home(page);; i = (i + 1) & mask) {
      if (table_[i].key == page + 1) return &slots_[table_[i].slot];
      if (table_[i].key == 0) return nullptr;
    }
  }
  Slot& take(std::uint32_t page);
  void drop(Slot& slot);
  // Fibonacci hashing: the high bits of the product, so that pages at a
  // power-of-two stride still spread over the table.
  std::size_t home(std::uint32_t page) const { return (page * 0x9E3779B9u) >> shift_; }
  void bind(std::uint32_t page, std::uint32_t slot);
  void unbind(std::uint32_t page);

  std::uint32_t max_pages_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;  // slots dropped by a write
  std::uint32_t hand_ = 0;
  std::vector<Entry> table_;  // a power of two in size, or empty
  int shift_ = 0;             // 32 - log2 of the table's size
  std::uint32_t held_ = 0;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace dbv::host
