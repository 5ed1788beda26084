// A file layer that makes each operation of the store atomic.
//
// Between begin_operation and end_operation the writes to the operation's
// handle are held back in memory (reads see them). end_operation then writes
// them all to a redo journal beside the file (the same name with the extension
// .DBJ), commits the journal, applies them to the file, commits the file, and
// invalidates the journal. A crash anywhere in between leaves either a torn
// journal (the file was not touched yet) or a complete one, which the next
// open of the file, or the next lock of its header region, applies again:
// the operation is then either wholly absent or wholly there.
//
// Journal layout:
//   offset width field
//    0      8    magic "DBVJRNL1"; zeros once the journal is invalidated
//    8      4    body length B
//   12      4    number of extents
//   16      8    FNV-1a 64 checksum of the body
//   24      B    body: extents, each u32 offset, u32 length, then the bytes
//
// Recovery runs whether journaling is enabled or not, so that a file left by a
// crashed writer is healed by everyone. A read-only open never recovers; a
// shared open recovers when it takes the header lock (another process may be
// in the middle of an operation until then), an exclusive open at once.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "dbv/files.h"

namespace dbv::host {

// Byte runs by file offset.
using Extents = std::map<std::uint32_t, std::string>;

// The journal record of an operation's extents.
std::string encode_journal(const Extents& extents);
// The extents of a complete record (the journal's bytes from offset 0); false
// for a torn, invalidated or foreign one.
bool decode_journal(std::string_view record, Extents* extents);

class JournalFiles : public Files {
 public:
  explicit JournalFiles(Files& inner) : inner_(inner) {}

  // Turning the journal off first makes every invalidation durable, so that no
  // stale record can be replayed over what is written without it.
  void set_enabled(bool enabled);
  bool enabled() const { return enabled_; }

  // Holds back the writes to `handle` until end_operation, from the first one
  // on (an operation that only reads costs nothing). Does nothing when
  // journaling is disabled. REQUIRES: no operation in progress.
  void begin_operation(int handle);
  // Applies the held-back writes as one; `durable` commits journal and file.
  // False when they could not all be applied: the file was then put back as it
  // was before the operation (or, should even that fail, it is completed from
  // the journal at the next open).
  bool end_operation(bool durable);
  // Ends the operation without applying anything: the file stays as it was.
  void abandon_operation();
  bool in_operation() const { return op_handle_ != 0; }

  // The journal's path for a file's path.
  static std::string journal_path(std::string_view path);

  int create(std::string_view path, int* handle) override;
  int open(std::string_view path, int mode, int* handle) override;
  int close(int handle) override;
  int read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int seek(int handle, std::int64_t offset, int origin, std::uint32_t* position) override;
  int exists(std::string_view path, bool* found) override { return inner_.exists(path, found); }
  int lock(int handle, std::uint32_t offset, std::uint32_t length) override;
  int unlock(int handle, std::uint32_t offset, std::uint32_t length) override {
    return inner_.unlock(handle, offset, length);
  }
  int commit(int handle) override;
  int read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count,
              std::uint32_t* done) override;
  int write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
               std::uint32_t* done) override;
  int write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count, const void* b,
                std::uint32_t b_count, std::uint32_t* done) override;
  int size(int handle, std::uint32_t* bytes) override;

 private:
  struct Opened {
    std::string path;
    bool writable = false;
    int journal = 0;  // inner handle of the journal, 0 until first needed
  };

  void start_holding(int handle);
  void hold(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count);
  std::uint32_t held_size() const;
  // Applies a live journal of the file behind `handle`, then invalidates it.
  void recover(int handle);
  int journal_handle(int handle, bool create);
  bool apply(int handle, const Extents& extents);
  void invalidate(int journal, bool durable);

  Files& inner_;
  bool enabled_ = true;
  std::unordered_map<int, Opened> opened_;
  // The operation in progress: armed by begin_operation, holding from its first write.
  int armed_handle_ = 0;
  int op_handle_ = 0;
  std::uint32_t op_base_size_ = 0;  // the file's size when the operation began
  std::uint32_t op_position_ = 0;
  bool op_commit_ = false;
  Extents held_;  // non-overlapping, non-adjacent extents
};

}  // namespace dbv::host
