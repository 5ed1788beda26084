#include "host/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/cached_files.h"
#include "host/dos_path.h"
#include "host/posix_handles.h"

namespace dbv {

namespace host {

namespace {

constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY;

// A bare name gives ".", "/F.DBV" gives "/" and "/data/F.DBV" gives "/data"; the root needs its
// own case because cutting at slash 0 would leave an empty string.
std::string parent_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// ENOENT names a missing file when its directory exists, a missing path
// otherwise.
int missing_or(Syscalls& sys, int error_number, const std::string& path, int fallback) {
  if (error_number != ENOENT) return dos_error(error_number, fallback);
  struct stat info;
  std::string dir = parent_of(path);
  bool dir_there = sys.stat_path(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  return dir_there ? dos::kFileNotFound : dos::kPathNotFound;
}

// The lowest free descriptor is the one of a standard stream the program was
// started without: a file there would take whatever the program writes to
// that stream. The file moves above them, and the stream's number is held by
// /dev/null for good (read-only, so that writes to the stream still fail as
// they would on a closed one), so that no later open lands there either.
int above_standard_streams(Syscalls& sys, int fd) {
  constexpr int kFirstFree = 3;
  if (fd < 0 || fd >= kFirstFree) return fd;
  int moved = sys.dup_above(fd, kFirstFree);
  int error = errno;
  sys.close(fd);
  if (moved >= 0) (void)sys.open("/dev/null", O_RDONLY | kOpenFlags, 0);  // without it, the next open moves too
  errno = error;
  return moved;
}

int open_retrying(Syscalls& sys, const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = sys.open(path.c_str(), flags | kOpenFlags, mode);
  } while (fd < 0 && errno == EINTR);
  return above_standard_streams(sys, fd);
}

class PosixFiles : public Files, public HandleFacts {
 public:
  PosixFiles(Syscalls& sys, int max_handles) : sys_(sys), table_(sys, max_handles) {}

  int create(std::string_view dos_path, int* handle) override { return make(dos_path, true, handle); }
  int create_new(std::string_view dos_path, int* handle) override { return make(dos_path, false, handle); }
  int open(std::string_view dos_path, int mode, int* handle) override;
  int close(int handle) override { return table_.close(handle); }
  int read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) override;
  int seek(int handle, std::int64_t offset, int origin, std::uint32_t* position) override;
  int exists(std::string_view dos_path, bool* found) override;
  int lock(int handle, std::uint32_t offset, std::uint32_t length) override {
    return table_.lock(handle, offset, length);
  }
  int lock_shared(int handle, std::uint32_t offset, std::uint32_t length) override {
    return table_.lock(handle, offset, length, true);
  }
  int unlock(int handle, std::uint32_t offset, std::uint32_t length) override {
    return table_.unlock(handle, offset, length);
  }
  int commit(int handle) override { return table_.commit(handle); }
  int read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) override {
    return table_.read_at(handle, offset, buffer, count, done);
  }
  int write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
               std::uint32_t* done) override {
    iovec part{const_cast<void*>(buffer), count};
    return table_.write_at(handle, offset, &part, 1, done);
  }
  int write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count, const void* b,
                std::uint32_t b_count, std::uint32_t* done) override {
    iovec parts[2] = {{const_cast<void*>(a), a_count}, {const_cast<void*>(b), b_count}};
    return table_.write_at(handle, offset, parts, 2, done);
  }
  int size(int handle, std::uint32_t* bytes) override { return table_.size(handle, bytes); }
  int commit_directory(std::string_view dos_path) override;
  int remove(std::string_view dos_path) override;
  int same_file(int handle, int other, bool* same) override { return table_.same_file(handle, other, same); }

  bool sole(int handle) override { return table_.sole(handle); }
  bool mapped(int handle) override { return table_.mapped(handle); }
  std::uint32_t changes_found(int handle) override { return table_.changes_found(handle); }

 private:
  // Creates the file; one that has the name already is emptied when
  // `existing` says so, else refused.
  int make(std::string_view dos_path, bool existing, int* handle);
  int sync_directory(const std::string& path);

  Syscalls& sys_;
  HandleTable table_;
};

int PosixFiles::make(std::string_view dos_path, bool existing, int* handle) {
  *handle = 0;
  if (table_.full()) return dos::kTooManyOpenFiles;
  std::string path = resolve_dos_path(dos_path, sys_);
  bool created = true;
  int fd = open_retrying(sys_, path, O_RDWR | O_CREAT | O_EXCL, 0666);
  int error = errno;
  if (fd < 0 && error == EEXIST && !existing) return dos::kFileExists;
  if (fd < 0 && error == EEXIST) {
    created = false;
    fd = open_retrying(sys_, path, O_RDWR, 0);
    error = errno;
  }
  if (fd < 0) return missing_or(sys_, error, path, dos::kAccessDenied);
  // Share lock before truncation: a file another handle holds is left whole.
  bool sole = false;
  if (int e = take_share_lock(sys_, fd, true, true, &sole)) {
    sys_.close(fd);
    return e;
  }
  if (!created && sys_.ftruncate(fd, 0) != 0) {
    int e = dos_error(errno, dos::kWriteFault);
    sys_.close(fd);
    return e;
  }
  if (created) {
    try {
      sync_directory(path);
    } catch (...) {
      sys_.close(fd);  // held by no handle, it would keep its share lock
      throw;
    }
  }
  *handle = table_.add(fd, true, true, !created, sole);
  return dos::kOk;
}

// The new name is durable with its directory; its data become durable with
// the handle's commits.
int PosixFiles::sync_directory(const std::string& path) {
  int dir = open_retrying(sys_, parent_of(path), O_RDONLY | O_DIRECTORY, 0);
  if (dir < 0) return missing_or(sys_, errno, path, dos::kPathNotFound);
  int e = sys_.fsync(dir) == 0 ? dos::kOk : dos_error(errno, dos::kWriteFault);
  sys_.close(dir);
  return e;
}

int PosixFiles::commit_directory(std::string_view dos_path) { return sync_directory(resolve_dos_path(dos_path, sys_)); }

int PosixFiles::open(std::string_view dos_path, int mode, int* handle) {
  *handle = 0;
  int access = mode & 0x07;
  int share = mode & 0x70;  // bit 7, "not inherited", means nothing here
  const bool bypass = (mode & dos::kBypassShare) != 0;
  if ((access != dos::kReadOnly && access != dos::kReadWrite) || (share != dos::kDenyAll && share != dos::kDenyNone)) {
    return dos::kInvalidAccess;
  }
  if (table_.full()) return dos::kTooManyOpenFiles;
  bool writable = access == dos::kReadWrite;
  // A link is refused rather than followed, so that what is written through
  // the handle can only land in the file of that name.
  const int follow = (mode & dos::kRegularOnly) != 0 ? O_NOFOLLOW : 0;
  std::string path = dos_to_posix(dos_path);
  int fd = open_retrying(sys_, path, O_RDWR | follow, 0);
  int error = errno;
  if (fd < 0 && (error == ENOENT || error == ENOTDIR)) {
    std::string resolved = resolve_dos_path(dos_path, sys_);
    if (resolved != path) {
      path = resolved;
      fd = open_retrying(sys_, path, O_RDWR | follow, 0);
      error = errno;
    }
  }
  bool fd_writable = fd >= 0;
  if (fd < 0 && !writable && (error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY)) {
    fd = open_retrying(sys_, path, O_RDONLY | follow, 0);
    error = errno;
  }
  if (fd < 0 && error == ELOOP && follow != 0) return dos::kAccessDenied;
  if (fd < 0) return missing_or(sys_, error, path, dos::kAccessDenied);
  if (follow != 0) {
    struct stat info;
    if (sys_.fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      sys_.close(fd);
      return dos::kAccessDenied;
    }
  }
  bool sole = false;
  if (int e = bypass ? dos::kOk : take_share_lock(sys_, fd, fd_writable, share == dos::kDenyAll, &sole)) {
    sys_.close(fd);
    return e;
  }
  *handle = table_.add(fd, writable, fd_writable, false, sole, bypass);
  return dos::kOk;
}

int PosixFiles::remove(std::string_view dos_path) {
  std::string path = resolve_dos_path(dos_path, sys_);
  if (sys_.unlink(path.c_str()) == 0) return dos::kOk;
  return missing_or(sys_, errno, path, dos::kAccessDenied);
}

int PosixFiles::read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) {
  std::uint32_t position = 0;
  if (!table_.position(handle, &position)) {
    *done = 0;
    return dos::kInvalidHandle;
  }
  // The position is not moved on here: the table's positioned transfer leaves it after the last
  // byte moved, so read and read_at share one position per handle.
  return table_.read_at(handle, position, buffer, count, done);
}

int PosixFiles::write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  std::uint32_t position = 0;
  if (!table_.position(handle, &position)) {
    *done = 0;
    return dos::kInvalidHandle;
  }
  // Goes through write_at, so a count of 0 sets the file's size to the current position here too.
  return write_at(handle, position, buffer, count, done);
}

// Each refusal returns before *position and the table are touched. From the end of a 6-byte file,
// offset -2 gives 4; a target of exactly 4294967295 is still accepted.
int PosixFiles::seek(int handle, std::int64_t offset, int origin, std::uint32_t* position) {
  std::uint32_t here = 0;
  if (!table_.position(handle, &here)) return dos::kInvalidHandle;
  std::int64_t base = 0;
  switch (origin) {
    case dos::kFromStart: break;
    case dos::kFromCurrent: base = here; break;
    case dos::kFromEnd: {
      std::uint32_t bytes = 0;
      if (int e = table_.size(handle, &bytes)) return e;
      base = bytes;
      break;
    }
    default: return dos::kInvalidFunction;
  }
  // A position outside 32 bits cannot be told back; the old one stays.
  std::int64_t target = base + offset;
  if (offset < -(std::int64_t{1} << 33) || offset > (std::int64_t{1} << 33) || target < 0 ||
      target > std::int64_t{UINT32_MAX}) {
    return dos::kInvalidFunction;
  }
  *position = static_cast<std::uint32_t>(target);
  table_.set_position(handle, *position);
  return dos::kOk;
}

int PosixFiles::exists(std::string_view dos_path, bool* found) {
  *found = false;
  std::string path = dos_to_posix(dos_path);
  struct stat info;
  int result = sys_.stat_path(path.c_str(), &info);
  int error = errno;
  if (result != 0 && (error == ENOENT || error == ENOTDIR)) {
    std::string resolved = resolve_dos_path(dos_path, sys_);
    if (resolved != path) {
      path = resolved;
      result = sys_.stat_path(path.c_str(), &info);
      error = errno;
    }
  }
  // A missing file is told twice, by found staying false and by the error code, so callers must
  // expect an error here for an ordinary absence.
  if (result != 0) return missing_or(sys_, error, path, dos::kAccessDenied);
  *found = true;
  return dos::kOk;
}

// The services are a base so that they are built before the cache over them.
struct OwnPosixFiles {
  OwnPosixFiles(Syscalls& sys, int max_handles) : posix(sys, max_handles) {}
  PosixFiles posix;
};

// The handles that keep every other writer out and have no map keep the
// bytes they read and wrote in the cache layer over the services.
class CachedPosixFiles : private OwnPosixFiles, public CachedFiles {
 public:
  CachedPosixFiles(Syscalls& sys, int max_handles) : OwnPosixFiles(sys, max_handles), CachedFiles(posix, posix) {}
};

// The table is a base so that it is built before the file services that use it.
struct OwnSyscalls {
  Syscalls sys;
};

// The default file services count their calls in a table of their own: file
// layers on different threads then share no counter.
class DefaultPosixFiles final : private OwnSyscalls, public CachedPosixFiles {
 public:
  DefaultPosixFiles() : CachedPosixFiles(OwnSyscalls::sys, kDefaultMaxHandles) {}
};

}  // namespace

std::unique_ptr<Files> NewPosixFiles(Syscalls& sys, int max_handles) {
  return std::make_unique<CachedPosixFiles>(sys, max_handles);
}

}  // namespace host

std::unique_ptr<Files> NewPosixFiles() { return std::make_unique<host::DefaultPosixFiles>(); }

}  // namespace dbv
