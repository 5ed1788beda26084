// The handles of the POSIX file services: one descriptor each, with its DOS
// position, its access and the regions it has locked.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/file_map.h"
#include "host/posix_files.h"
#include "host/syscalls.h"

namespace dbv::host {

// Takes the share lock of a freshly opened descriptor (see posix_files.h);
// 0, or the DOS error that refuses the open. `*sole` tells whether the lock
// keeps every other writer out, so that only this handle changes the file.
int take_share_lock(Syscalls& sys, int fd, bool fd_writable, bool deny_all, bool* sole);

class HandleTable {
 public:
  HandleTable(Syscalls& sys, int max_handles) : sys_(sys), max_handles_(max_handles) {}
  ~HandleTable();
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  bool full() const;
  // REQUIRES: !full(). Takes over `fd`; the new handle. A `sole` handle
  // (no other writer can open the file) keeps the file's size itself; one
  // that `bypasses` the share modes makes the other handles of its file
  // forget theirs when it writes and when it closes.
  int add(int fd, bool writable, bool fd_writable, bool unsynced, bool sole, bool bypasses = false);
  int close(int handle);

  bool position(int handle, std::uint32_t* position) const;
  // REQUIRES: the handle is open.
  void set_position(int handle, std::uint32_t position);

  int read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done);
  // Writes the parts (one or two) as one contiguous run.
  int write_at(int handle, std::uint32_t offset, iovec* parts, int part_count, std::uint32_t* done);
  int size(int handle, std::uint32_t* bytes);
  // `shared`: a read lock, which other handles' read locks do not refuse.
  int lock(int handle, std::uint32_t offset, std::uint32_t length, bool shared = false);
  int unlock(int handle, std::uint32_t offset, std::uint32_t length);
  int commit(int handle);
  int same_file(int handle, int other, bool* same);

  // What the cache layer over the services asks (cached_files.h). An unknown
  // handle is neither sole nor mapped.
  bool sole(int handle) const;
  // Tries the map of a sole handle once.
  bool mapped(int handle);
  std::uint32_t changes_found(int handle) const;

 private:
  struct Region {
    std::uint32_t offset;
    std::uint32_t length;
  };
  struct Handle {
    int fd = -1;
    std::uint32_t position = 0;
    bool writable = false;            // the DOS access
    bool fd_writable = false;         // the descriptor's, which a read-only handle may exceed
    bool unsynced = false;            // written since its last successful commit
    int sync_failure = 0;             // the DOS error of a failed commit, given for every later one
    bool sole = false;                // no other writer: the size below stays true between calls
    bool bypasses = false;            // past the share modes
    std::int64_t known_size = -1;     // -1 until asked once, and after any doubtful write
    std::uint32_t changes_found = 0;  // reads that found the kept size wrong
    // A sole handle's map of the file, tried at its first read or write.
    std::unique_ptr<FileMap> map;
    bool map_tried = false;
    std::vector<Region> regions;
  };

  // write_at past its checks.
  int write_parts(int handle, Handle* h, std::uint32_t offset, iovec* parts, int part_count, std::uint32_t* done);
  int resize(Handle& h, std::uint32_t size);
  // Every other handle of h's file drops its kept size.
  void forget_others(const Handle& h);
  // A read of a sole handle's map: false when the map cannot serve it (no
  // map, bytes past the known size), so that it goes to the file.
  bool read_mapped(int handle, Handle& h, std::uint32_t offset, std::uint8_t* out, std::uint32_t count, int* result);
  // A write of a sole handle into its map: false when the map cannot take it
  // (no map, a read-only one, bytes past the known size), so that it goes to
  // the file.
  bool write_mapped(int handle, Handle& h, std::uint32_t offset, const iovec* parts, int part_count,
                    std::uint32_t count, int* result);
  // The handle's map, tried once; null where none can be had.
  FileMap* mapped(Handle& h);
  // Whether [offset, offset + count) lies within the size the handle knows
  // (asked when it knows none) and the map's span.
  bool within_known(int handle, Handle& h, std::uint32_t offset, std::uint32_t count);
  void drop_map(Handle& h);
  // Reads into `out` until `count` bytes, the end of the file or an error.
  int read_fully(Handle& h, std::uint32_t offset, std::uint8_t* out, std::uint32_t count, std::uint32_t* got);
  // Drops the kept size when what a read found shows that someone else
  // changed the file.
  void check_kept_size(Handle& h, std::uint32_t offset, std::uint32_t count, std::uint32_t got);
  // Inline: every transfer starts here.
  Handle* find(int handle) { return const_cast<Handle*>(static_cast<const HandleTable*>(this)->find(handle)); }
  const Handle* find(int handle) const {
    const auto i = static_cast<std::size_t>(handle) - kFirstHandle;  // below the first wraps past the end
    return i < handles_.size() && handles_[i].fd >= 0 ? &handles_[i] : nullptr;
  }

  Syscalls& sys_;
  int max_handles_;
  std::vector<Handle> handles_;  // handle kFirstHandle + i at i
};

}  // namespace dbv::host
