#include "testing/memory_files.h"

#include <algorithm>
#include <cstring>

#include "host/dos_path.h"

namespace dbv::testing {

namespace {
constexpr int kAccessMask = 0x07;
constexpr int kShareMask = 0x70;
// The largest position: offsets are 32-bit.
constexpr std::uint64_t kLastPosition = 0xFFFFFFFFu;
// Seeks further than this either way are refused before they are added up.
constexpr std::int64_t kLargestMove = std::int64_t{1} << 33;

// The name the file system sees: as the POSIX services read a DOS path, but
// without a file system to look at.
std::string name_of(std::string_view dos_path) { return host::dos_to_posix(dos_path); }

bool same_but_case(std::string_view a, std::string_view b) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

bool writable(int mode) { return (mode & kAccessMask) == dos::kReadWrite; }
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

MemoryFiles::Names::const_iterator MemoryFiles::find_file(std::string_view path) const {
  const std::string name = name_of(path);
  auto exact = files_.find(name);
  if (exact != files_.end()) return exact;
  // The map is in byte order: the first match is the one the real files take.
  return std::find_if(files_.begin(), files_.end(), [&](const auto& f) { return same_but_case(f.first, name); });
}

MemoryFiles::Bytes& MemoryFiles::bytes(std::string_view path) {
  auto it = find_file(path);
  if (it == files_.end()) it = files_.emplace(name_of(path), std::make_shared<Bytes>()).first;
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
  *handle = new_handle(find_file(path)->second, dos::kReadWrite | dos::kDenyAll);
  return dos::kOk;
}

int MemoryFiles::create_new(std::string_view path, int* handle) {
  *handle = 0;
  return has(path) ? dos::kFileExists : create(path, handle);
}

int MemoryFiles::open(std::string_view path, int mode, int* handle) {
  *handle = 0;
  const int access = mode & kAccessMask;
  const int share = mode & kShareMask;
  if ((access != dos::kReadOnly && access != dos::kReadWrite) || (share != dos::kDenyAll && share != dos::kDenyNone)) {
    return dos::kInvalidAccess;
  }
  auto it = find_file(path);
  if (it == files_.end()) return dos::kFileNotFound;
  for (const auto& [h, o] : handles_) {
    if (o.file != it->second || (mode & dos::kBypassShare) != 0 || (o.mode & dos::kBypassShare) != 0) continue;
    if ((o.mode & kShareMask) == dos::kDenyAll || share == dos::kDenyAll) return dos::kSharingViolation;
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
  Open* o = find(handle);
  if (o == nullptr) {
    *done = 0;
    return dos::kInvalidHandle;
  }
  return read_at(handle, o->position, buffer, count, done);
}

int MemoryFiles::read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) {
  *done = 0;
  Open* o = find(handle);
  if (o == nullptr) return dos::kInvalidHandle;
  const std::uint64_t size = o->file->size();
  if (offset < size) {
    const std::uint64_t n = std::min<std::uint64_t>(count, size - offset);
    std::memcpy(buffer, o->file->data() + offset, n);
    *done = static_cast<std::uint32_t>(n);
  }
  o->position = offset + *done;
  return dos::kOk;
}

int MemoryFiles::write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  Open* o = find(handle);
  if (o == nullptr) {
    *done = 0;
    return dos::kInvalidHandle;
  }
  return write_at(handle, o->position, buffer, count, done);
}

// A refused write leaves the position where it was; one that fails leaves it
// at its offset.
int MemoryFiles::write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
                          std::uint32_t* done) {
  *done = 0;
  Open* o = find(handle);
  if (o == nullptr) return dos::kInvalidHandle;
  if (!writable(o->mode)) return dos::kAccessDenied;
  o->position = offset;
  ++writes_;
  if (fail_writes_) return dos::kWriteFault;
  const std::uint64_t limit = capacity_ != 0 ? capacity_ : kLastPosition;
  if (count == 0) {
    // As DOS does: a write of nothing sets the file's size to the position.
    if (offset <= limit) o->file->resize(offset);
    return dos::kOk;
  }
  const std::uint64_t end =
      std::min<std::uint64_t>(std::uint64_t{offset} + count, std::max<std::uint64_t>(limit, offset));
  const std::uint64_t n = end - offset;
  // A full disk takes nothing, not even the gap up to the position.
  if (n == 0) return dos::kOk;
  if (end > o->file->size()) o->file->resize(end);
  std::memcpy(o->file->data() + offset, buffer, n);
  *done = static_cast<std::uint32_t>(n);
  o->position += *done;
  return dos::kOk;
}

// A refused seek leaves the position where it was.
int MemoryFiles::seek(int handle, std::int64_t offset, int origin, std::uint32_t* position) {
  Open* o = find(handle);
  if (o == nullptr) return dos::kInvalidHandle;
  std::int64_t base = 0;
  switch (origin) {
    case dos::kFromStart: break;
    case dos::kFromCurrent: base = o->position; break;
    case dos::kFromEnd: base = static_cast<std::int64_t>(o->file->size()); break;
    default: return dos::kInvalidFunction;
  }
  const std::int64_t target = base + offset;
  if (offset < -kLargestMove || offset > kLargestMove || target < 0 ||
      target > static_cast<std::int64_t>(kLastPosition)) {
    return dos::kInvalidFunction;
  }
  o->position = static_cast<std::uint32_t>(target);
  *position = o->position;
  return dos::kOk;
}

int MemoryFiles::exists(std::string_view path, bool* found) {
  *found = has(path);
  return *found ? dos::kOk : dos::kFileNotFound;
}

// An empty region locks nothing and is granted.
int MemoryFiles::lock(int handle, std::uint32_t offset, std::uint32_t length) {
  Open* o = find(handle);
  if (o == nullptr) return dos::kInvalidHandle;
  if (length == 0) return dos::kOk;
  const std::uint64_t end = std::uint64_t{offset} + length;
  for (const Lock& l : locks_) {
    if (l.file == o->file.get() && offset < std::uint64_t{l.offset} + l.length && l.offset < end) {
      return dos::kLockViolation;
    }
  }
  locks_.push_back(Lock{o->file.get(), handle, offset, length});
  return dos::kOk;
}

int MemoryFiles::unlock(int handle, std::uint32_t offset, std::uint32_t length) {
  if (find(handle) == nullptr) return dos::kInvalidHandle;
  if (length == 0) return dos::kOk;
  auto it = std::find_if(locks_.begin(), locks_.end(),
                         [&](const Lock& l) { return l.handle == handle && l.offset == offset && l.length == length; });
  if (it == locks_.end()) return dos::kLockViolation;
  locks_.erase(it);
  return dos::kOk;
}

int MemoryFiles::remove(std::string_view path) {
  auto it = find_file(path);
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

// Every handle sees the file's bytes as they are: nothing kept to forget.
bool MemoryFiles::sole(int handle) {
  const Open* o = find(handle);
  return o != nullptr && (o->mode & kShareMask) == dos::kDenyAll && (o->mode & dos::kBypassShare) == 0;
}

int MemoryFiles::commit(int handle) { return find(handle) == nullptr ? dos::kInvalidHandle : dos::kOk; }

}  // namespace dbv::testing
