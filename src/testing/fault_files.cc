#include "testing/fault_files.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dbv::testing {

void FaultFiles::fail(Kind kind, int nth, int error) {
  faults_[static_cast<int>(kind)] = Fault{nth, false, 0, error, {}};
}

void FaultFiles::cut(Kind kind, int nth, std::uint32_t keep) {
  faults_[static_cast<int>(kind)] = Fault{nth, true, keep, dos::kOk, {}};
}

void FaultFiles::disarm() {
  for (Fault& f : faults_) f = Fault{};
}

const FaultFiles::Fault* FaultFiles::fires(Kind kind, int handle) {
  Fault& f = faults_[static_cast<int>(kind)];
  if (f.countdown == 0 || --f.countdown != 0) return nullptr;
  auto it = paths_.find(handle);
  fired_path_ = it == paths_.end() ? std::string() : it->second;
  f.fired_path = fired_path_;
  return &f;
}

void FaultFiles::log(PowerEvent::Type type, int handle, std::uint32_t offset, const void* bytes,
                     std::uint32_t count) {
  if (!logging_) return;
  auto it = paths_.find(handle);
  if (it == paths_.end()) return;
  PowerEvent event{type, it->second, offset, {}};
  if (count != 0) event.bytes.assign(static_cast<const char*>(bytes), count);
  log_.push_back(std::move(event));
}

int FaultFiles::create(std::string_view path, int* handle) {
  ++counts_.create;
  if (powered_off_) return dos::kWriteFault;
  int e = inner_.create(path, handle);
  if (e == dos::kOk) {
    paths_[*handle] = std::string(path);
    log(PowerEvent::Type::kCreate, *handle, 0, nullptr, 0);
  }
  return e;
}

int FaultFiles::commit_directory(std::string_view path) {
  if (powered_off_) return dos::kWriteFault;
  int e = inner_.commit_directory(path);
  if (e == dos::kOk && logging_) {
    std::string dir(path);
    std::size_t slash = dir.find_last_of("/\\");
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
    log_.push_back(PowerEvent{PowerEvent::Type::kCommitDirectory, dir, 0, {}});
  }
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
  if (powered_off_) return dos::kWriteFault;
  const Fault* f = fires(Kind::kCommit, handle);
  if (f != nullptr) return f->error;
  int e = inner_.commit(handle);
  if (e == dos::kOk) log(PowerEvent::Type::kCommit, handle, 0, nullptr, 0);
  return e;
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

int FaultFiles::logged_write(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
                             std::uint32_t* done) {
  int e = inner_.write_at(handle, offset, buffer, count, done);
  // A write of 0 bytes sets the size: logged as a write without bytes.
  if (*done != 0 || (count == 0 && e == dos::kOk)) log(PowerEvent::Type::kWrite, handle, offset, buffer, *done);
  return e;
}

int FaultFiles::write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
                         std::uint32_t* done) {
  ++counts_.write;
  *done = 0;
  if (powered_off_) return dos::kWriteFault;
  const Fault* f = fires(Kind::kWrite, handle);
  if (f == nullptr) return logged_write(handle, offset, buffer, count, done);
  // A cut to nothing must not reach the inner files as a write of 0 bytes,
  // which would set the file's size.
  if (f->cut && std::min(count, f->keep) != 0) {
    return logged_write(handle, offset, buffer, std::min(count, f->keep), done);
  }
  std::uint32_t position = 0;
  // The position moves as with the transfer; the fault is what is reported.
  (void)inner_.seek(handle, offset, dos::kFromStart, &position);
  return f->cut ? dos::kOk : f->error;
}

int FaultFiles::write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count,
                          const void* b, std::uint32_t b_count, std::uint32_t* done) {
  ++counts_.write;
  *done = 0;
  if (powered_off_) return dos::kWriteFault;
  const Fault* f = fires(Kind::kWrite, handle);
  if (f == nullptr && !logging_) return inner_.write2_at(handle, offset, a, a_count, b, b_count, done);
  std::vector<unsigned char> joined(static_cast<std::size_t>(a_count) + b_count);
  if (a_count != 0) std::memcpy(joined.data(), a, a_count);
  if (b_count != 0) std::memcpy(joined.data() + a_count, b, b_count);
  if (f == nullptr) return logged_write(handle, offset, joined.data(), static_cast<std::uint32_t>(joined.size()), done);
  auto keep = static_cast<std::uint32_t>(std::min<std::size_t>(joined.size(), f->keep));
  if (!f->cut || keep == 0) {
    std::uint32_t position = 0;
    (void)inner_.seek(handle, offset, dos::kFromStart, &position);  // as above
    return f->cut ? dos::kOk : f->error;
  }
  return logged_write(handle, offset, joined.data(), keep, done);
}

int FaultFiles::size(int handle, std::uint32_t* bytes) {
  ++counts_.size;
  const Fault* f = fires(Kind::kSize, handle);
  if (f == nullptr) return inner_.size(handle, bytes);
  *bytes = 0;
  return f->error;
}

PowerCut::PowerCut(std::map<std::string, std::string> durable) {
  for (auto& [path, bytes] : durable) {
    File& f = files_[path];
    f.exists = f.name_durable = true;
    f.now = f.durable = std::move(bytes);
  }
}

std::string PowerCut::directory_of(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

namespace {
void apply_write(std::string& bytes, const PowerEvent& e) {
  if (e.bytes.empty()) {
    bytes.resize(e.offset);
    return;
  }
  if (bytes.size() < e.offset + e.bytes.size()) bytes.resize(e.offset + e.bytes.size());
  std::memcpy(bytes.data() + e.offset, e.bytes.data(), e.bytes.size());
}
}  // namespace

void PowerCut::apply(const PowerEvent& event) {
  using Type = PowerEvent::Type;
  if (event.type == Type::kCommitDirectory) {
    for (auto& [path, f] : files_) {
      if (f.exists && directory_of(path) == event.path) f.name_durable = true;
    }
    return;
  }
  File& f = files_[event.path];
  switch (event.type) {
    case Type::kCreate:
      f.exists = true;
      f.now.clear();
      f.since.push_back(PowerEvent{Type::kWrite, event.path, 0, {}});
      break;
    case Type::kWrite:
      apply_write(f.now, event);
      f.since.push_back(event);
      break;
    case Type::kCommit:
      f.durable = f.now;
      f.since.clear();
      break;
    case Type::kCommitDirectory: break;
  }
}

std::map<std::string, std::string> PowerCut::current() const {
  std::map<std::string, std::string> out;
  for (const auto& [path, f] : files_) {
    if (f.exists) out[path] = f.now;
  }
  return out;
}

std::map<std::string, std::string> PowerCut::survivors(std::uint64_t seed) const {
  std::mt19937_64 rng(seed);
  // Some cuts leave every write whole or none, the others a mix.
  const int style = static_cast<int>(rng() % 4);  // 0: all last, 1: all durable, else mixed
  std::map<std::string, std::string> out;
  for (const auto& [path, f] : files_) {
    if (!f.name_durable) continue;
    std::vector<std::size_t> sizes{f.durable.size()};
    std::map<std::uint32_t, std::vector<std::string>> versions;  // sector: versions since the commit
    std::string running = f.durable;
    for (const PowerEvent& e : f.since) {
      apply_write(running, e);
      sizes.push_back(running.size());
      if (e.bytes.empty()) continue;
      const std::uint32_t first = e.offset / kSector;
      const auto last = static_cast<std::uint32_t>((e.offset + e.bytes.size() - 1) / kSector);
      for (std::uint32_t s = first; s <= last; ++s) {
        std::string sector(kSector, '\0');
        const std::size_t at = std::size_t{s} * kSector;
        if (at < running.size()) running.copy(sector.data(), std::min<std::size_t>(kSector, running.size() - at), at);
        versions[s].push_back(std::move(sector));
      }
    }
    std::size_t size = style == 0 ? sizes.back() : style == 1 ? sizes.front() : sizes[rng() % sizes.size()];
    std::string bytes = f.durable;
    std::size_t longest = *std::max_element(sizes.begin(), sizes.end());
    bytes.resize(std::max(longest, bytes.size()) + kSector, '\0');
    for (const auto& [s, list] : versions) {
      std::size_t pick = style == 0 ? list.size() : style == 1 ? 0 : rng() % (list.size() + 1);
      if (pick == 0) continue;  // the durable version
      const std::string& v = list[pick - 1];
      const std::size_t at = std::size_t{s} * kSector;
      if (at < bytes.size()) std::memcpy(bytes.data() + at, v.data(), std::min<std::size_t>(kSector, bytes.size() - at));
    }
    bytes.resize(size);
    out[path] = std::move(bytes);
  }
  return out;
}

}  // namespace dbv::testing
