#include "testing/memory_files.h"

#include <algorithm>
#include <cstring>

namespace dbv::testing {

namespace {
constexpr int kShareMask = 0x70;
constexpr int kSeekError = 25;
// The largest size a file may reach: offsets are 32-bit.
constexpr std::uint64_t kMaxFile = 0xFFFFFFFFu;
}  // namespace

MemoryFiles::Open* MemoryFiles::find(int handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

int MemoryFiles::new_handle(std::shared_ptr<Bytes> file, int mode) {
  int handle = 5;
  while (handles_.count(handle) != 0) ++handle;
  handles_[handle] = Open{std::move(file), 0, mode};
  return handle;
}

MemoryFiles::Bytes& MemoryFiles::bytes(std::string_view path) {
  auto it = files_.find(path);
  if (it == files_.end()) it = files_.emplace(std::string(path), std::make_shared<Bytes>()).first;
  return *it->second;
}

MemoryFiles::Bytes& MemoryFiles::bytes_of(int handle) { return *find(handle)->file; }

// As the real services do: the new handle holds the file deny-all, and a file
// another handle holds open is refused rather than emptied under it.
int MemoryFiles::create(std::string_view path, int* handle) {
  *handle = 0;
  Bytes& file = bytes(path);
  for (const auto& [h, o] : handles_) {
    if (o.file.get() == &file && (o.mode & dos::kBypassShare) == 0) return dos::kSharingViolation;
  }
  file.clear();
  *handle = new_handle(files_.find(path)->second, dos::kReadWrite | dos::kDenyAll);
  return dos::kOk;
}

int MemoryFiles::open(std::string_view path, int mode, int* handle) {
  *handle = 0;
  auto it = files_.find(path);
  if (it == files_.end()) return dos::kFileNotFound;
  for (const auto& [h, o] : handles_) {
    if (o.file != it->second || (mode & dos::kBypassShare) != 0 || (o.mode & dos::kBypassShare) != 0) continue;
    if ((o.mode & kShareMask) == dos::kDenyAll || (mode & kShareMask) == dos::kDenyAll) {
      return dos::kSharingViolation;
    }
  }
  *handle = new_handle(it->second, mode);
  return dos::kOk;
}

int MemoryFiles::close(int handle) {
  if (find(handle) == nullptr) return dos::kInvalidHandle;
  std::erase_if(locks_, [&](const Lock& l) { return l.handle == handle; });
  handles_.erase(handle);
  return dos::kOk;
}

int MemoryFiles::read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) {
  *done = 0;
  Open* o = find(handle);
  if (o == nullptr) return dos::kInvalidHandle;
  if ((o->mode & 3) != dos::kReadOnly && (o->mode & 3) != dos::kReadWrite) return dos::kAccessDenied;
  std::uint64_t size = o->file->size();
  if (o->position < size) {
    std::uint64_t n = std::min<std::uint64_t>(count, size - o->position);
    std::memcpy(buffer, o->file->data() + o->position, n);
    *done = static_cast<std::uint32_t>(n);
    o->position += *done;
  }
  return dos::kOk;
}

int MemoryFiles::write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  *done = 0;
  Open* o = find(handle);
  if (o == nullptr) return dos::kInvalidHandle;
  if ((o->mode & 3) != dos::kReadWrite) return dos::kAccessDenied;
  ++writes_;
  if (fail_writes_) return dos::kWriteFault;
  std::uint64_t end = static_cast<std::uint64_t>(o->position) + count;
  std::uint64_t limit = capacity_ != 0 ? capacity_ : kMaxFile;
  if (count == 0) {
    // As DOS does: a write of nothing sets the file's size to the position.
    if (o->position <= limit) o->file->resize(o->position);
    return dos::kOk;
  }
  if (end > limit) end = std::max<std::uint64_t>(limit, o->position);
  std::uint64_t n = end - o->position;
  // A full disk takes nothing, not even the gap up to the position.
  if (n == 0) return dos::kOk;
  if (end > o->file->size()) o->file->resize(end);
  if (n != 0) std::memcpy(o->file->data() + o->position, buffer, n);
  *done = static_cast<std::uint32_t>(n);
  o->position += *done;
  return dos::kOk;
}

int MemoryFiles::seek(int handle, std::int64_t offset, int origin, std::uint32_t* position) {
  *position = 0;
  Open* o = find(handle);
  if (o == nullptr) return dos::kInvalidHandle;
  std::int64_t base = origin == dos::kFromStart     ? 0
                      : origin == dos::kFromCurrent ? o->position
                                                    : static_cast<std::int64_t>(o->file->size());
  std::int64_t target = base + offset;
  if (target < 0 || target > static_cast<std::int64_t>(kMaxFile)) return kSeekError;
  o->position = static_cast<std::uint32_t>(target);
  *position = o->position;
  return dos::kOk;
}

int MemoryFiles::exists(std::string_view path, bool* found) {
  *found = has(path);
  return dos::kOk;
}

int MemoryFiles::lock(int handle, std::uint32_t offset, std::uint32_t length) {
  Open* o = find(handle);
  if (o == nullptr) return dos::kInvalidHandle;
  std::uint64_t end = static_cast<std::uint64_t>(offset) + length;
  for (const Lock& l : locks_) {
    if (l.file == o->file.get() && offset < static_cast<std::uint64_t>(l.offset) + l.length && l.offset < end) {
      return dos::kLockViolation;
    }
  }
  locks_.push_back(Lock{o->file.get(), handle, offset, length});
  return dos::kOk;
}

int MemoryFiles::unlock(int handle, std::uint32_t offset, std::uint32_t length) {
  auto it = std::find_if(locks_.begin(), locks_.end(), [&](const Lock& l) {
    return l.handle == handle && l.offset == offset && l.length == length;
  });
  if (it == locks_.end()) return dos::kLockViolation;
  locks_.erase(it);
  return dos::kOk;
}

int MemoryFiles::remove(std::string_view path) {
  auto it = files_.find(path);
  if (it == files_.end()) return dos::kFileNotFound;
  files_.erase(it);  // open handles keep the bytes
  return dos::kOk;
}

int MemoryFiles::same_file(int handle, int other, bool* same) {
  *same = false;
  Open* a = find(handle);
  Open* b = find(other);
  if (a == nullptr || b == nullptr) return dos::kInvalidHandle;
  *same = a->file == b->file;
  return dos::kOk;
}

int MemoryFiles::commit(int handle) { return find(handle) == nullptr ? dos::kInvalidHandle : dos::kOk; }

}  // namespace dbv::testing
