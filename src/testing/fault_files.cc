#include "testing/fault_files.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dbv::testing {

void FaultFiles::fail(Kind kind, int nth, int error) {
  faults_[static_cast<int>(kind)] = Fault{nth, false, 0, error};
}

void FaultFiles::cut(Kind kind, int nth, std::uint32_t keep) {
  faults_[static_cast<int>(kind)] = Fault{nth, true, keep, dos::kOk};
}

void FaultFiles::disarm() {
  for (Fault& f : faults_) f = Fault{};
}

const FaultFiles::Fault* FaultFiles::fires(Kind kind, int handle) {
  Fault& f = faults_[static_cast<int>(kind)];
  if (f.countdown == 0 || --f.countdown != 0) return nullptr;
  auto it = paths_.find(handle);
  fired_path_ = it == paths_.end() ? std::string() : it->second;
  return &f;
}

int FaultFiles::create(std::string_view path, int* handle) {
  ++counts_.create;
  int e = inner_.create(path, handle);
  if (e == dos::kOk) paths_[*handle] = std::string(path);
  return e;
}

int FaultFiles::open(std::string_view path, int mode, int* handle) {
  ++counts_.open;
  int e = inner_.open(path, mode, handle);
  if (e == dos::kOk) paths_[*handle] = std::string(path);
  return e;
}

int FaultFiles::close(int handle) {
  ++counts_.close;
  return inner_.close(handle);
}

int FaultFiles::read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) {
  ++counts_.read;
  const Fault* f = fires(Kind::kRead, handle);
  if (f == nullptr) return inner_.read(handle, buffer, count, done);
  *done = 0;
  return f->cut ? inner_.read(handle, buffer, std::min(count, f->keep), done) : f->error;
}

int FaultFiles::write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  std::uint32_t position = 0;
  if (int e = inner_.seek(handle, 0, dos::kFromCurrent, &position)) return e;
  return write_at(handle, position, buffer, count, done);
}

int FaultFiles::seek(int handle, std::int64_t offset, int origin, std::uint32_t* position) {
  ++counts_.seek;
  return inner_.seek(handle, offset, origin, position);
}

int FaultFiles::exists(std::string_view path, bool* found) {
  ++counts_.exists;
  return inner_.exists(path, found);
}

int FaultFiles::lock(int handle, std::uint32_t offset, std::uint32_t length) {
  ++counts_.lock;
  return inner_.lock(handle, offset, length);
}

int FaultFiles::unlock(int handle, std::uint32_t offset, std::uint32_t length) {
  ++counts_.unlock;
  return inner_.unlock(handle, offset, length);
}

int FaultFiles::commit(int handle) {
  ++counts_.commit;
  const Fault* f = fires(Kind::kCommit, handle);
  return f == nullptr ? inner_.commit(handle) : f->error;
}

// A failed positioned transfer still leaves the position at its offset, as
// the seek before a failed transfer would.
int FaultFiles::read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count,
                        std::uint32_t* done) {
  ++counts_.read;
  const Fault* f = fires(Kind::kRead, handle);
  if (f == nullptr) return inner_.read_at(handle, offset, buffer, count, done);
  *done = 0;
  if (f->cut) return inner_.read_at(handle, offset, buffer, std::min(count, f->keep), done);
  std::uint32_t position = 0;
  // The position moves as with the transfer; the fault is what is reported.
  (void)inner_.seek(handle, offset, dos::kFromStart, &position);
  return f->error;
}

int FaultFiles::write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
                         std::uint32_t* done) {
  ++counts_.write;
  const Fault* f = fires(Kind::kWrite, handle);
  if (f == nullptr) return inner_.write_at(handle, offset, buffer, count, done);
  *done = 0;
  // A cut to nothing must not reach the inner files as a write of 0 bytes,
  // which would set the file's size.
  if (f->cut && std::min(count, f->keep) != 0) {
    return inner_.write_at(handle, offset, buffer, std::min(count, f->keep), done);
  }
  std::uint32_t position = 0;
  // The position moves as with the transfer; the fault is what is reported.
  (void)inner_.seek(handle, offset, dos::kFromStart, &position);
  return f->cut ? dos::kOk : f->error;
}

int FaultFiles::write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count,
                          const void* b, std::uint32_t b_count, std::uint32_t* done) {
  ++counts_.write;
  const Fault* f = fires(Kind::kWrite, handle);
  if (f == nullptr) return inner_.write2_at(handle, offset, a, a_count, b, b_count, done);
  *done = 0;
  std::vector<unsigned char> joined(static_cast<std::size_t>(a_count) + b_count);
  auto keep = static_cast<std::uint32_t>(std::min<std::size_t>(joined.size(), f->keep));
  if (!f->cut || keep == 0) {
    std::uint32_t position = 0;
    (void)inner_.seek(handle, offset, dos::kFromStart, &position);  // as above
    return f->cut ? dos::kOk : f->error;
  }
  if (a_count != 0) std::memcpy(joined.data(), a, a_count);
  if (b_count != 0) std::memcpy(joined.data() + a_count, b, b_count);
  return inner_.write_at(handle, offset, joined.data(), keep, done);
}

int FaultFiles::size(int handle, std::uint32_t* bytes) {
  ++counts_.size;
  return inner_.size(handle, bytes);
}

}  // namespace dbv::testing
