// The reads of a shared file while this store holds its header lock.
//
// On a shared file every call is a round trip to wherever the file lives (a
// network share, as a rule), and the header lock is what keeps every other
// writer of this store out of the whole file: while a handle holds a lock on
// a region at offset 0 (whole, or shared with other readers), the file
// changes only through this store. So from the grant of such a lock until
// its release, this layer keeps the handle's
// size once told and the bytes its reads brought, read whole aligned pages
// at a time: the header and the first root, a block's prefix, its bytes and
// its neighbours' tags then cost one call each page rather than one each.
// The held handle's writes go through what is kept; any other write, a
// resize and a create drop it, and so do the unlock and the
// close: another process may write the file once the lock is released. A lock refused, or granted as
// unsupported (DOS error 1), keeps nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbv/files_wrapper.h"

namespace dbv::store {

class LockedReads : public FilesWrapper {
 public:
  explicit LockedReads(Files& inner) : FilesWrapper(inner) {}

  static constexpr std::uint32_t kPage = 4096;
  // A read that misses reads at least this far past its end.
  static constexpr std::uint32_t kReadAhead = 512;
  // Larger reads go to the file as asked, and are not kept.
  static constexpr std::uint32_t kLargestRead = 64u << 10;
  // What one hold of the lock keeps at most; past it, what was kept goes.
  static constexpr std::uint32_t kMostKept = 256u << 10;

  int create(std::string_view path, int* handle) override;
  int close(int handle) override;
  int write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int lock(int handle, std::uint32_t offset, std::uint32_t length) override;
  int lock_shared(int handle, std::uint32_t offset, std::uint32_t length) override;
  int unlock(int handle, std::uint32_t offset, std::uint32_t length) override;
  int read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count, const void* b,
                std::uint32_t b_count, std::uint32_t* done) override;
  int size(int handle, std::uint32_t* bytes) override;

 private:
  // Bytes [start, start + bytes.size()) of the file; `ends` when the file
  // ended there.
  struct Span {
    std::uint32_t start = 0;
    bool ends = false;
    std::string bytes;
  };
  // The calls made while a handle is held, apart, so that every other
  // call passes through at the cost of one call.
  [[gnu::noinline]] int read_held(int handle, std::uint32_t offset, std::uint8_t* out, std::uint32_t count,
                                  std::uint32_t* done);
  [[gnu::noinline]] int size_held(int handle, std::uint32_t* bytes);
  [[gnu::noinline]] int write_held(int handle, std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count,
                                   std::uint32_t* done);
  // Serves [offset, offset + count) from a kept span; false when none holds it.
  bool serve(std::uint32_t offset, std::uint8_t* out, std::uint32_t count, std::uint32_t* done) const;
  void forget();
  // A lock asked for with the DOS error `e` it got: granted at offset 0, it holds the file.
  int holding(int handle, std::uint32_t offset, std::uint32_t length, int e);
  // Brings what is kept up to date with a write through `handle` (to what it
  // wrote, as the file holds it), or forgets it.
  void wrote(int handle, std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count, int error,
             std::uint32_t done);

  int held_ = 0;  // the handle holding a lock at offset 0, 0 for none
  std::vector<Span> spans_;
  std::uint32_t kept_ = 0;  // bytes in spans_
  std::int64_t size_ = -1;  // the held file's size, -1 until told
};

}  // namespace dbv::store
