// A map of a file, for a handle that keeps every other writer out (see
// posix_files.h): a read becomes a copy out of the map, and a write over bytes
// the file holds already a copy into it, with no system call. The map is
// shared: its pages are the file's pages in the kernel's cache, so a write
// into it reaches the file as a pwrite would (a killed process loses nothing
// of it) and the descriptor's fdatasync makes it durable (Linux marks a shared
// page dirty at its first write after each writeback, and fdatasync writes
// every dirty page of the file, however it was dirtied). A write into a hole
// of a sparse file on a full disk faults as a cut does, and fails as a write. Writes that lengthen
// the file stay pwrites, which the kernel keeps the map coherent with.
//
// The map spans kSpan bytes of the file from its start, whatever the file's
// size: the pages past its end exist in the map as the file grows, so it is
// made once and never moved. The handle reads only below the size it knows.
//
// A program that ignores the share lock may cut the file under the map; a
// page past the new end then faults (SIGBUS) on access. One process-wide
// handler, installed with the first map, turns a fault inside a map into a
// read error: it puts a page of zeros over the faulting page and marks the
// map, the copy runs on, and copy() or put() reports it. A fault anywhere else goes
// to the handler that was there before (or kills the process as it would
// have). The maps are registered in a fixed table that the handler reads
// without a lock.
//
// Where no map can be had (32-bit pointers, a file system of another machine
// or of a user-space driver, where a cut by another client may not be seen as
// a fault but as stale bytes, or a failed mmap) Open gives null and the handle
// reads with pread through its read cache.
#pragma once

#include <cstdint>
#include <memory>

#include "host/syscalls.h"

namespace dbv::host {

class FileMap {
 public:
  // Every offset of a file the store opens lies below 2^31.
  static constexpr std::uint64_t kSpan = std::uint64_t{1} << 31;
  // What a disk keeps whole when it loses power, and what recovery matches a
  // record's bytes by.
  static constexpr std::uint32_t kSector = 512;

  // The map of the file open at `fd`, or null where none can be had; with
  // `writable` (the descriptor is open for writing) it takes writes too.
  // REQUIRES: `sys` outlives the map.
  static std::unique_ptr<FileMap> Open(Syscalls& sys, int fd, bool writable = false);
  ~FileMap();
  FileMap(const FileMap&) = delete;
  FileMap& operator=(const FileMap&) = delete;

  // Copies bytes [offset, offset + count) of the file. False when a page of
  // the map faulted, now or before (the file was cut under it): the bytes
  // copied are then not the file's, and the map serves no read again.
  // REQUIRES: offset + count <= kSpan, within the file as the caller knows it.
  bool copy(std::uint32_t offset, void* out, std::uint32_t count) const;

  // Copies `count` bytes into the file at `offset`. False when a page of the
  // map faulted, now or before: the bytes may then have reached the file in
  // part, as those of a failed write may, and the map serves nothing again.
  // REQUIRES: writable() and offset + count within the file as the caller knows it.
  bool put(std::uint32_t offset, const void* in, std::uint32_t count);
  bool writable() const { return writable_; }

  // The faults the handler has turned into read errors, in every map; for tests.
  static std::uint64_t faults_caught();

 private:
  FileMap(Syscalls& sys, std::uint8_t* base, int slot) : sys_(sys), base_(base), slot_(slot) {}

  Syscalls& sys_;
  std::uint8_t* base_;
  bool writable_ = false;
  int slot_;  // in the handler's table
};

}  // namespace dbv::host
