/*
 * Fills a table of function pointers with the operating system's own calls. A Syscalls object
 * starts out with this table, and its methods count each call before passing it on through the
 * matching pointer. The lambdas capture nothing, so they convert to plain function pointers and
 * can stand beside the addresses taken directly.
 */
#include "host/syscalls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace dbv::host {

Syscalls::Table Syscalls::System() {
  // Every pointer starts out null, so an entry added to Table must also be set here before
  // anything calls it.
  Table t{};
  // fcntl and open are variadic; the table holds fixed signatures.
  t.open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
  t.close = ::close;
  t.pread = ::pread;
  t.pwrite = ::pwrite;
  t.pwritev = ::pwritev;
  t.fstat = [](int fd, struct stat* info) { return ::fstat(fd, info); };
  t.stat = [](const char* path, struct stat* info) { return ::stat(path, info); };
  t.fcntl = [](int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); };
  t.fdatasync = ::fdatasync;
  t.fsync = ::fsync;
  t.ftruncate = ::ftruncate;
  t.opendir = ::opendir;
  t.readdir = ::readdir;
  t.closedir = ::closedir;
  t.unlink = ::unlink;
  t.dup_above = [](int fd, int lowest) { return ::fcntl(fd, F_DUPFD_CLOEXEC, lowest); };
  t.mmap = ::mmap;
  t.munmap = ::munmap;
  t.fstatfs = [](int fd, struct statfs* info) { return ::fstatfs(fd, info); };
  t.sigaction = [](int signal, const struct sigaction* action, struct sigaction* previous) {
    return ::sigaction(signal, action, previous);
  };
  return t;
}

}  // namespace dbv::host
