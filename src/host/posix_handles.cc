#include "host/posix_handles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "host/posix_files.h"

namespace dbv::host {

namespace {

constexpr std::uint64_t kLastPosition = UINT32_MAX;

enum class LockResult { kDone, kConflict, kUnsupported, kFailed };

LockResult set_lock(Syscalls& sys, int fd, short type, off_t start, off_t length, int* error) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = start;
  request.l_len = length;
  request.l_pid = 0;
  if (sys.fcntl(fd, F_OFD_SETLK, &request) == 0) return LockResult::kDone;
  *error = errno;
  if (*error == EAGAIN || *error == EACCES) return LockResult::kConflict;
  if (*error == EINVAL || *error == EOPNOTSUPP || *error == ENOSYS) return LockResult::kUnsupported;
  return LockResult::kFailed;
}

// Cuts a transfer at the last 32-bit position.
std::uint32_t clip(std::uint32_t offset, std::uint32_t count) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, kLastPosition - offset));
}

bool out_of_room(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

}  // namespace

int take_share_lock(Syscalls& sys, int fd, bool fd_writable, bool deny_all, bool* sole) {
  *sole = false;
  short type = deny_all && fd_writable ? F_WRLCK : F_RDLCK;
  int error = 0;
  switch (set_lock(sys, fd, type, kShareByte, 1, &error)) {
    case LockResult::kDone:
      // A read lock lets deny-none handles of others in, and they may write.
      *sole = type == F_WRLCK;
      return dos::kOk;
    case LockResult::kUnsupported: return dos::kOk;  // as DOS without file sharing
    case LockResult::kConflict: return dos::kSharingViolation;
    case LockResult::kFailed: break;
  }
  return dos_error(error, dos::kSharingViolation);
}

HandleTable::~HandleTable() {
  for (Handle& h : handles_) {
    h.map.reset();
    if (h.fd >= 0) sys_.close(h.fd);
  }
}

bool HandleTable::full() const {
  if (static_cast<int>(handles_.size()) < max_handles_) return false;
  return std::none_of(handles_.begin(), handles_.end(), [](const Handle& h) { return h.fd < 0; });
}

int HandleTable::add(int fd, bool writable, bool fd_writable, bool unsynced, bool sole, bool bypasses) {
  auto slot = std::find_if(handles_.begin(), handles_.end(), [](const Handle& h) { return h.fd < 0; });
  if (slot == handles_.end()) {
    try {
      slot = handles_.insert(handles_.end(), Handle{});
    } catch (...) {
      sys_.close(fd);  // held by no handle, it would keep its share lock
      throw;
    }
  }
  *slot = Handle{};
  slot->fd = fd;
  slot->writable = writable;
  slot->fd_writable = fd_writable;
  slot->unsynced = unsynced;
  slot->sole = sole;
  slot->bypasses = bypasses;
  return kFirstHandle + static_cast<int>(slot - handles_.begin());
}

// Closing the descriptor releases its share lock and every region it holds;
// the locks of other handles of the file are not touched.
int HandleTable::close(int handle) {
  Handle* h = find(handle);
  if (h == nullptr) return dos::kInvalidHandle;
  // It may have seen bytes that a program heedless of the share lock changed.
  if (h->bypasses) forget_others(*h);
  h->map.reset();
  int result = sys_.close(h->fd);
  int error = errno;
  *h = Handle{};
  // The descriptor is gone even when close reports a failure; only a lost
  // write is worth telling.
  return result != 0 && error == EIO ? dos::kWriteFault : dos::kOk;
}

bool HandleTable::position(int handle, std::uint32_t* position) const {
  const Handle* h = find(handle);
  if (h == nullptr) return false;
  *position = h->position;
  return true;
}

void HandleTable::set_position(int handle, std::uint32_t position) { find(handle)->position = position; }

int HandleTable::read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) {
  *done = 0;
  Handle* h = find(handle);
  if (h == nullptr) return dos::kInvalidHandle;
  count = clip(offset, count);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  int mapped = dos::kOk;
  if (h->sole && count != 0 && read_mapped(handle, *h, offset, bytes, count, &mapped)) {
    *done = mapped == dos::kOk ? count : 0;
    return mapped;
  }
  std::uint32_t got = 0;
  int result = read_fully(*h, offset, bytes, count, &got);
  check_kept_size(*h, offset, count, got);
  h->position = offset + got;
  *done = got;
  return result;
}

bool HandleTable::read_mapped(int handle, Handle& h, std::uint32_t offset, std::uint8_t* out, std::uint32_t count,
                              int* result) {
  // Past the known end the file may have grown behind the handle's back: the
  // read goes to the file, which tells.
  if (mapped(h) == nullptr || !within_known(handle, h, offset, count)) return false;
  if (h.map->copy(offset, out, count)) {
    h.position = offset + count;
    *result = dos::kOk;
    return true;
  }
  drop_map(h);
  *result = dos::kReadFault;
  return true;
}

bool HandleTable::within_known(int handle, Handle& h, std::uint32_t offset, std::uint32_t count) {
  std::uint32_t known = 0;
  if (h.known_size < 0 && size(handle, &known) != dos::kOk) return false;
  return std::int64_t{offset} + count <= h.known_size && std::uint64_t{offset} + count <= FileMap::kSpan;
}

// Cut under the map by a program that ignores the share lock: what the handle
// knew of the file is gone, and its next transfers go to the file.
void HandleTable::drop_map(Handle& h) {
  h.map.reset();
  h.known_size = -1;
}

FileMap* HandleTable::mapped(Handle& h) {
  if (!h.map_tried) {
    h.map_tried = true;
    h.map = FileMap::Open(sys_, h.fd, h.writable && h.fd_writable);
  }
  return h.map.get();
}

bool HandleTable::write_mapped(int handle, Handle& h, std::uint32_t offset, const iovec* parts, int part_count,
                               std::uint32_t count, int* result) {
  FileMap* map = mapped(h);
  // Bytes past the end lengthen the file, which only a write to it can do.
  if (map == nullptr || !map->writable() || !within_known(handle, h, offset, count)) return false;
  h.unsynced = true;
  std::uint32_t at = offset;
  for (int i = 0; i < part_count; ++i) {
    const auto n = static_cast<std::uint32_t>(parts[i].iov_len);
    if (!map->put(at, parts[i].iov_base, n)) {
      // As after a failed write, part of it may be in the file.
      drop_map(h);
      *result = dos::kWriteFault;
      return true;
    }
    at += n;
  }
  h.position = offset + count;
  *result = dos::kOk;
  return true;
}

int HandleTable::read_fully(Handle& h, std::uint32_t offset, std::uint8_t* out, std::uint32_t count,
                            std::uint32_t* got) {
  *got = 0;
  while (*got < count) {
    ssize_t n = sys_.pread(h.fd, out + *got, count - *got, static_cast<off_t>(offset) + *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return dos_error(errno, dos::kReadFault);
    if (n == 0) break;  // the end of the file: a short read
    *got += static_cast<std::uint32_t>(n);
  }
  return dos::kOk;
}

// Bytes past the kept end, or an end short of it, show that a program which
// ignores the share lock changed the file: size and pages are asked again.
void HandleTable::check_kept_size(Handle& h, std::uint32_t offset, std::uint32_t count, std::uint32_t got) {
  if (h.known_size < 0) return;
  std::int64_t reached = std::int64_t{offset} + got;
  if (reached > h.known_size || (got < count && reached < h.known_size)) {
    h.known_size = -1;
    ++h.changes_found;
  }
}

int HandleTable::write_at(int handle, std::uint32_t offset, iovec* parts, int part_count, std::uint32_t* done) {
  *done = 0;
  Handle* h = find(handle);
  if (h == nullptr) return dos::kInvalidHandle;
  if (!h->writable) return dos::kAccessDenied;
  const int result = write_parts(handle, h, offset, parts, part_count, done);
  // Even a write that failed part-way may have changed the file.
  if (h->bypasses) forget_others(*h);
  return result;
}

int HandleTable::write_parts(int handle, Handle* h, std::uint32_t offset, iovec* parts, int part_count,
                             std::uint32_t* done) {
  std::uint64_t asked = 0;
  for (int i = 0; i < part_count; ++i) asked += parts[i].iov_len;
  if (asked == 0) return resize(*h, offset);
  std::uint32_t count = clip(offset, static_cast<std::uint32_t>(std::min<std::uint64_t>(asked, UINT32_MAX)));
  // Empty parts are dropped, so that a single part left goes out as a plain pwrite.
  std::uint64_t room = count;
  int used = 0;
  for (int i = 0; i < part_count && room > 0; ++i) {
    parts[used] = parts[i];
    parts[used].iov_len = std::min<std::uint64_t>(parts[i].iov_len, room);
    room -= parts[used].iov_len;
    if (parts[used].iov_len != 0) ++used;
  }
  int result = dos::kOk;
  if (h->sole && count != 0 && write_mapped(handle, *h, offset, parts, used, count, &result)) {
    *done = result == dos::kOk ? count : 0;
    return result;
  }
  std::uint32_t put = 0;
  iovec* next = parts;
  if (count != 0) h->unsynced = true;
  while (put < count) {
    off_t at = static_cast<off_t>(offset) + put;
    ssize_t n = used == 1 ? sys_.pwrite(h->fd, next->iov_base, next->iov_len, at) : sys_.pwritev(h->fd, next, used, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && !out_of_room(errno)) result = dos_error(errno, dos::kWriteFault);
    if (n <= 0) break;  // a full disk: a short write
    put += static_cast<std::uint32_t>(n);
    // Step over what went out, for the rare write that stops part-way.
    auto left = static_cast<std::size_t>(n);
    while (used > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --used;
    }
    if (used > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
  h->position = offset + put;
  *done = put;
  if (result != dos::kOk || put != count) {
    h->known_size = -1;  // a failed or short write may have left part of its bytes
    return result;
  }
  // A write cut to nothing at the last position leaves the file as it was.
  if (h->known_size >= 0 && put != 0) {
    h->known_size = std::max<std::int64_t>(h->known_size, std::int64_t{offset} + put);
  }
  return result;
}

// A write of nothing sets the file's size to the position, as DOS does: it
// is how a file is cut back.
int HandleTable::resize(Handle& h, std::uint32_t size) {
  h.position = size;
  h.unsynced = true;
  int result;
  do {
    result = sys_.ftruncate(h.fd, size);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    h.known_size = -1;
    return dos_error(errno, dos::kWriteFault);
  }
  if (h.known_size >= 0) h.known_size = size;
  return dos::kOk;
}

int HandleTable::size(int handle, std::uint32_t* bytes) {
  *bytes = 0;
  Handle* h = find(handle);
  if (h == nullptr) return dos::kInvalidHandle;
  if (h->known_size < 0) {
    struct stat info;
    if (sys_.fstat(h->fd, &info) != 0) return dos_error(errno, dos::kReadFault);
    // A size beyond 32 bits has no DOS form.
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > kLastPosition) {
      return dos::kInvalidFunction;
    }
    // Others may append to a file they share: its size is asked every time.
    if (!h->sole) {
      *bytes = static_cast<std::uint32_t>(info.st_size);
      return dos::kOk;
    }
    h->known_size = info.st_size;
  }
  *bytes = static_cast<std::uint32_t>(h->known_size);
  return dos::kOk;
}

int HandleTable::lock(int handle, std::uint32_t offset, std::uint32_t length, bool shared) {
  Handle* h = find(handle);
  if (h == nullptr) return dos::kInvalidHandle;
  if (length == 0) return dos::kOk;
  std::uint64_t end = std::uint64_t{offset} + length;
  for (const Region& r : h->regions) {
    if (offset < std::uint64_t{r.offset} + r.length && r.offset < end) return dos::kLockViolation;
  }
  h->regions.reserve(h->regions.size() + 1);  // a lock taken is always recorded, to be released
  int error = 0;
  switch (set_lock(sys_, h->fd, h->fd_writable && !shared ? F_WRLCK : F_RDLCK, offset, length, &error)) {
    case LockResult::kDone: break;
    case LockResult::kConflict: return dos::kLockViolation;
    case LockResult::kUnsupported: return dos::kInvalidFunction;
    case LockResult::kFailed: return dos_error(error, dos::kLockViolation);
  }
  h->regions.push_back(Region{offset, length});
  return dos::kOk;
}

int HandleTable::unlock(int handle, std::uint32_t offset, std::uint32_t length) {
  Handle* h = find(handle);
  if (h == nullptr) return dos::kInvalidHandle;
  if (length == 0) return dos::kOk;
  auto held = std::find_if(h->regions.begin(), h->regions.end(),
                           [&](const Region& r) { return r.offset == offset && r.length == length; });
  if (held == h->regions.end()) return dos::kLockViolation;
  int error = 0;
  if (set_lock(sys_, h->fd, F_UNLCK, offset, length, &error) != LockResult::kDone) {
    return dos_error(error, dos::kLockViolation);
  }
  h->regions.erase(held);
  return dos::kOk;
}

namespace {
bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }
}  // namespace

int HandleTable::same_file(int handle, int other, bool* same) {
  *same = false;
  const Handle* a = find(handle);
  const Handle* b = find(other);
  if (a == nullptr || b == nullptr) return dos::kInvalidHandle;
  struct stat ia, ib;
  if (sys_.fstat(a->fd, &ia) != 0 || sys_.fstat(b->fd, &ib) != 0) return dos_error(errno, dos::kReadFault);
  *same = same_inode(ia, ib);
  return dos::kOk;
}

void HandleTable::forget_others(const Handle& h) {
  struct stat info;
  const bool known = sys_.fstat(h.fd, &info) == 0;
  for (Handle& other : handles_) {
    if (other.fd < 0 || &other == &h || other.known_size < 0) continue;
    struct stat other_info;
    // A handle that cannot tell forgets as well: forgetting is never wrong.
    if (known && sys_.fstat(other.fd, &other_info) == 0 && !same_inode(info, other_info)) continue;
    other.known_size = -1;
  }
}

bool HandleTable::sole(int handle) const {
  const Handle* h = find(handle);
  return h != nullptr && h->sole;
}

bool HandleTable::mapped(int handle) {
  Handle* h = find(handle);
  return h != nullptr && h->sole && mapped(*h) != nullptr;
}

std::uint32_t HandleTable::changes_found(int handle) const {
  const Handle* h = find(handle);
  return h == nullptr ? 0 : h->changes_found;
}

int HandleTable::commit(int handle) {
  Handle* h = find(handle);
  if (h == nullptr) return dos::kInvalidHandle;
  if (h->sync_failure != 0) return h->sync_failure;
  if (!h->unsynced) return dos::kOk;
  int result;
  do {
    result = sys_.fdatasync(h->fd);
  } while (result != 0 && errno == EINTR);
  // EINVAL and EROFS: a file that cannot be synced has nothing to sync.
  if (result != 0 && errno != EINVAL && errno != EROFS) {
    // The system may have dropped the pages it failed to write, and a later
    // sync would then succeed without them.
    h->sync_failure = dos_error(errno, dos::kWriteFault);
    return h->sync_failure;
  }
  h->unsynced = false;
  return dos::kOk;
}

}  // namespace dbv::host
