// The file layer that keeps, for each handle that keeps every other writer
// out of its file (a "sole" handle), the bytes it read and wrote (read_cache.h),
// and serves small reads from them. It sits over any file services that tell
// it which handles are sole and which read through a map of their file (a map
// needs no cache of its own), and it sees every write of every handle it
// wraps: the handle's own writes go through what it keeps (write-through: the
// file is always written at once), and a handle that bypasses the share modes
// (dos::kBypassShare), which is the only other way into a sole handle's file,
// makes every other handle of its file forget what it kept when it writes and
// when it closes (it may have seen bytes a program heedless of the share lock
// changed).
//
// A small read that misses reads whole pages around it, and on as far as the
// last read that followed a small one went, so that a block's prefix and its
// bytes cost one call. What the services beneath find of a change made behind
// the handle's back (a size that is not the one they kept) makes the handle
// forget its pages too.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "dbv/files_wrapper.h"
#include "host/read_cache.h"

namespace dbv::host {

// What file services tell the cache layer over them of their handles.
class HandleFacts {
 public:
  virtual ~HandleFacts() = default;
  // Whether no other writer can open the handle's file: only this handle,
  // and handles that bypass the share modes, change it.
  virtual bool sole(int handle) = 0;
  // Whether the handle's transfers go through a map of its file (tried at the
  // first ask, where the services map files at all).
  virtual bool mapped(int handle) = 0;
  // Counts the reads of the handle that found its file changed behind its
  // back; what is kept of the file goes when it moves.
  virtual std::uint32_t changes_found(int handle) = 0;
};

class CachedFiles : public FilesWrapper {
 public:
  // REQUIRES: `target` and `facts` (which tells of target's handles) outlive the layer.
  CachedFiles(Files& target, HandleFacts& facts) : FilesWrapper(target), facts_(facts) {}

  int create(std::string_view path, int* handle) override;
  int create_new(std::string_view path, int* handle) override;
  int open(std::string_view path, int mode, int* handle) override;
  int close(int handle) override;
  int read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count, const void* b,
                std::uint32_t b_count, std::uint32_t* done) override;

 private:
  enum class Map : std::uint8_t { kUnasked, kMapped, kUnmapped };
  struct Kept {
    bool open = false;  // a handle of the services beneath
    bool sole = false;
    bool bypass = false;
    Map map = Map::kUnasked;
    // Made at the handle's first small read, or first small write, that no map serves.
    std::unique_ptr<ReadCache> cache;
    // A small read is mostly followed by one that starts where it ended (a
    // block's prefix, then its bytes): a miss on a small read reads on as far
    // as the last such follow-up went, so that both cost one call.
    std::uint64_t small_end = UINT64_MAX;  // where the last small read ended
    std::uint32_t follow = 0;              // the bytes of the last read that started there
  };

  // The kept state of a handle this layer knows, or null.
  Kept* find(int handle) {
    const auto i = static_cast<std::size_t>(handle);
    return i < kept_.size() && kept_[i].open ? &kept_[i] : nullptr;
  }
  // The answer `e` to an open (or a create, with no `mode`) that gave `handle`.
  int opened(int e, int handle, int mode);
  // Whether the handle's transfers may be cached: no map serves them.
  bool unmapped(int handle, Kept& k);
  int read_pages(int handle, Kept& k, std::uint32_t offset, std::uint8_t* out, std::uint32_t count,
                 std::uint32_t* done);
  // A read that goes to the file; what it finds changed there drops the kept pages.
  int read_through(int handle, Kept& k, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done);
  // Brings what is kept up to date with a write of the parts (the second
  // may be empty) as one run, which gave `error` with `done` bytes written.
  void wrote(int handle, Kept& k, std::uint32_t offset, const void* a, std::uint32_t a_count, const void* b,
             std::uint32_t b_count, int error, std::uint32_t done);
  // Every other handle of the handle's file forgets the bytes it kept.
  void forget_others(int handle);
  std::uint32_t position_of(int handle);

  HandleFacts& facts_;
  std::vector<Kept> kept_;  // by handle number
};

}  // namespace dbv::host
