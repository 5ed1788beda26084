// The operating system calls of the file services, made through one table that
// tests can replace and that counts every call (benchmarks report system calls
// per operation). A table belongs to one file layer, which belongs to one
// thread: its counters are plain, and no table is shared by default.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <array>
#include <cstdint>

// Declared at global scope so that `struct flock*` below means the system's type. Without this
// line, and with no system header declaring it first, the name would introduce a separate
// dbv::host::flock.
struct flock;

namespace dbv::host {

// Callers go through the counted methods; a call made straight through `table` works but leaves
// the counters unchanged. The methods pass their arguments on unaltered and hand back the result
// as it came, so a replaced table decides entirely what a caller sees.
struct Syscalls {
  // The values index `counts`, so they must stay consecutive from 0. A new kind goes before
  // kCallKinds, which then grows with it and keeps the array the right size.
  enum Call {
    kOpen,
    kClose,
    kPread,
    kPwrite,
    kPwritev,
    kFstat,
    kStat,
    kFcntl,
    kFdatasync,
    kFsync,
    kFtruncate,
    kOpendir,
    kReaddir,
    kClosedir,
    kUnlink,
    kDupAbove,
    kMmap,
    kMunmap,
    kFstatfs,
    kSigaction,
    // Not a call but the number of kinds: kSigaction is 19, so this is 20.
    kCallKinds
  };

  // The calls themselves; the defaults are the operating system's.
  struct Table {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*pread)(int fd, void* buffer, size_t count, off_t offset);
    ssize_t (*pwrite)(int fd, const void* buffer, size_t count, off_t offset);
    ssize_t (*pwritev)(int fd, const iovec* parts, int part_count, off_t offset);
    int (*fstat)(int fd, struct stat* info);
    // The keyword `struct` is needed here because the function stat hides the type of the same
    // name; the same goes for statfs and sigaction.
    int (*stat)(const char* path, struct stat* info);
    int (*fcntl)(int fd, int command, struct flock* lock);
    int (*fdatasync)(int fd);
    int (*fsync)(int fd);
    int (*ftruncate)(int fd, off_t length);
    DIR* (*opendir)(const char* path);
    dirent* (*readdir)(DIR* dir);
    int (*closedir)(DIR* dir);
    int (*unlink)(const char* path);
    // fcntl F_DUPFD_CLOEXEC: a copy of `fd` numbered `lowest` or above.
    int (*dup_above)(int fd, int lowest);
    void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
    int (*munmap)(void* address, size_t length);
    int (*fstatfs)(int fd, struct statfs* info);
    int (*sigaction)(int signal, const struct sigaction* action, struct sigaction* previous);
  };
  static Table System();

  // Single entries can be replaced after construction while the others keep calling the system.
  Table table = System();
  // Indexed by Call.
  std::array<std::uint64_t, kCallKinds> counts{};
  // Equals the sum of `counts`, as long as both change only through note() and reset_counts().
  std::uint64_t total = 0;

  // Clears both counters together so that the total keeps matching the kinds; the table stays as
  // it is.
  void reset_counts() {
    counts.fill(0);
    total = 0;
  }

  // Counted calls through the table.
  int open(const char* path, int flags, mode_t mode) { return note(kOpen), table.open(path, flags, mode); }
  int close(int fd) { return note(kClose), table.close(fd); }
  ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    return note(kPread), table.pread(fd, buffer, count, offset);
  }
  ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    return note(kPwrite), table.pwrite(fd, buffer, count, offset);
  }
  ssize_t pwritev(int fd, const iovec* parts, int part_count, off_t offset) {
    return note(kPwritev), table.pwritev(fd, parts, part_count, offset);
  }
  int fstat(int fd, struct stat* info) { return note(kFstat), table.fstat(fd, info); }
  // Counted as kStat; it goes through `table.stat` and so takes a path, where fstat takes a
  // descriptor.
  int stat_path(const char* path, struct stat* info) { return note(kStat), table.stat(path, info); }
  int fcntl(int fd, int command, struct flock* lock) { return note(kFcntl), table.fcntl(fd, command, lock); }
  int fdatasync(int fd) { return note(kFdatasync), table.fdatasync(fd); }
  int fsync(int fd) { return note(kFsync), table.fsync(fd); }
  int ftruncate(int fd, off_t length) { return note(kFtruncate), table.ftruncate(fd, length); }
  DIR* opendir(const char* path) { return note(kOpendir), table.opendir(path); }
  dirent* readdir(DIR* dir) { return note(kReaddir), table.readdir(dir); }
  int closedir(DIR* dir) { return note(kClosedir), table.closedir(dir); }
  int unlink(const char* path) { return note(kUnlink), table.unlink(path); }
  int dup_above(int fd, int lowest) { return note(kDupAbove), table.dup_above(fd, lowest); }
  void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    return note(kMmap), table.mmap(address, length, protection, flags, fd, offset);
  }
  int munmap(void* address, size_t length) { return note(kMunmap), table.munmap(address, length); }
  int fstatfs(int fd, struct statfs* info) { return note(kFstatfs), table.fstatfs(fd, info); }
  int sigaction(int signal, const struct sigaction* action, struct sigaction* previous) {
    return note(kSigaction), table.sigaction(signal, action, previous);
  }

 private:
  // Runs before the call in each method, as the left side of a comma expression. A call that fails
  // is therefore counted too, and no bookkeeping comes between the call and the caller's look at
  // errno.
  void note(Call call) {
    ++counts[call];
    ++total;
  }
};

}  // namespace dbv::host
