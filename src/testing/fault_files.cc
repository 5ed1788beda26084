/*
 * Transfers, commits and size requests are matched against the armed faults by fires(), and the
 * fault it returns decides how many bytes get through and what the caller is told. Changes that do
 * reach the target are logged under the path that create or open recorded for the handle, so a
 * handle obtained in another way leaves no trace in the log. PowerCut takes that log one event at
 * a time: apply() keeps a current and a durable image of each file, and survivors() builds a
 * possible mixture of the two without changing either. Events must be applied in log order, since
 * each image rests on the ones before.
 */
#include "testing/fault_files.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace dbv::testing {

namespace {

// The size test comes first because the subtraction behind it would wrap for a path shorter than
// the ending. The match is on bytes, not on path components: "V.DBV" matches "/tmp/V.DBV" and
// "/tmp/INV.DBV" alike, but not "/tmp/v.dbv".
bool ends_with(const std::string& path, const std::string& end) {
  return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
}

// The process ends with no destructor run and no stream buffer flushed, so just what had already
// reached the files stays behind.
[[noreturn]] void kill_process() {
  std::raise(SIGKILL);
  std::abort();  // SIGKILL cannot be caught: never reached
}

}  // namespace

void FaultFiles::arm(Fault fault) {
  if (fault.nth < 1) return;  // a call before the next one never comes
  // Both values are read out before the fault is moved into the list below.
  const int countdown = fault.nth;
  const std::uint32_t room = fault.keep;
  // Without this the fault would act once and the next transfer would go through whole, as if the
  // full disk had room again.
  if (fault.action == Action::kFill) fault.lasting = true;
  faults_.push_back(Armed{std::move(fault), countdown, room});
}

// Faults of this kind that have fired already are dropped too, so a lasting one stops acting. With
// nth below 1 the old faults still go and arm() adds none, which leaves the kind without faults.
void FaultFiles::fail(Kind kind, int nth, int error) {
  std::erase_if(faults_, [&](const Armed& a) { return a.fault.kind == kind; });
  arm(Fault{.kind = kind, .action = Action::kFail, .nth = nth, .error = error});
}

void FaultFiles::cut(Kind kind, int nth, std::uint32_t keep) {
  std::erase_if(faults_, [&](const Armed& a) { return a.fault.kind == kind; });
  arm(Fault{.kind = kind, .action = Action::kCut, .nth = nth, .keep = keep});
}

// A lasting fault counts as armed only until its first firing, although it goes on acting after
// that.
bool FaultFiles::armed(Kind kind) const {
  return std::any_of(faults_.begin(), faults_.end(), [&](const Armed& a) { return a.fault.kind == kind && !a.fired; });
}

// The static empty string gives unknown handles something that outlives the call for the reference
// to point to.
const std::string& FaultFiles::path_of(int handle) const {
  static const std::string kUnknown;
  auto it = paths_.find(handle);
  return it == paths_.end() ? kUnknown : it->second;
}

// Every matching fault counts this call, even when another one acts on it. With A at nth 1 and B
// at nth 2, the first call fires A and takes B down to 1, and the second fires B; had both been at
// 1, A would act and B would be spent unseen. The returned pointer leads into faults_, so it holds
// only until a fault is armed or dropped.
FaultFiles::Armed* FaultFiles::fires(Kind kind, int handle, std::uint32_t size) {
  Armed* acting = nullptr;
  for (Armed& a : faults_) {
    const Fault& f = a.fault;
    // Commits and size requests come in with kAnySize, so a fault armed for a particular size
    // never matches them.
    if (f.kind != kind || (f.size != kAnySize && f.size != size)) continue;
    if (!f.path.empty() && !ends_with(path_of(handle), f.path)) continue;
    if (a.fired) {
      if (f.lasting && acting == nullptr) acting = &a;
      continue;
    }
    // A countdown of 3 goes to 2 and 1 on two matching calls and reaches 0 on the third, which is
    // the one that fires.
    if (--a.countdown > 0) continue;
    a.fired = true;
    if (acting == nullptr) acting = &a;
  }
  // Recorded for repeated firings of a lasting fault as well, so the paths tell of the latest call
  // acted on, not the first.
  if (acting != nullptr) fired_path_ = fired_paths_[static_cast<int>(kind)] = path_of(handle);
  return acting;
}

void FaultFiles::log(PowerEvent::Type type, int handle, std::uint32_t offset, const void* bytes, std::uint32_t count) {
  if (!logging_) return;
  auto it = paths_.find(handle);
  if (it == paths_.end()) return;
  PowerEvent event{type, it->second, offset, {}};
  // A commit or a create passes a null pointer with count 0, from which no bytes may be assigned.
  if (count != 0) event.bytes.assign(static_cast<const char*>(bytes), count);
  log_.push_back(std::move(event));
}

int FaultFiles::create(std::string_view path, int* handle) {
  return make(path, handle, [&] { return target().create(path, handle); });
}

int FaultFiles::create_new(std::string_view path, int* handle) {
  return make(path, handle, [&] { return target().create_new(path, handle); });
}

// The path is recorded even while logging is off, so a log started later still knows the files
// that are open by then. A refused create leaves the map alone.
int FaultFiles::make(std::string_view path, int* handle, const std::function<int()>& create) {
  ++counts_.create;
  if (powered_off_) return dos::kWriteFault;
  int e = create();
  if (e == dos::kOk) {
    paths_[*handle] = std::string(path);
    log(PowerEvent::Type::kCreate, *handle, 0, nullptr, 0);
  }
  return e;
}

int FaultFiles::commit_directory(std::string_view path) {
  if (powered_off_) return dos::kWriteFault;
  int e = target().commit_directory(path);
  if (e == dos::kOk && logging_) {
    std::string dir(path);
    std::size_t slash = dir.find_last_of("/\\");
    // The directory must be cut out exactly as PowerCut::directory_of does it, because apply()
    // compares the two as strings: "/tmp/x/V.DBV" gives "/tmp/x", and a bare "V.DBV" gives "".
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
    log_.push_back(PowerEvent{PowerEvent::Type::kCommitDirectory, dir, 0, {}});
  }
  return e;
}

int FaultFiles::open(std::string_view path, int mode, int* handle) {
  ++counts_.open;
  // Opening is not refused after power_off(), nor is reading: only calls that change files are.
  int e = target().open(path, mode, handle);
  if (e == dos::kOk) paths_[*handle] = std::string(path);
  return e;
}

int FaultFiles::close(int handle) {
  ++counts_.close;
  int e = target().close(handle);
  // Any answer but an invalid handle is taken to mean that the handle is gone, so its number can
  // be given to another file without keeping the old path.
  if (e != dos::kInvalidHandle) paths_.erase(handle);
  return e;
}

int FaultFiles::seek(int handle, std::int64_t offset, int origin, std::uint32_t* position) {
  ++counts_.seek;
  return target().seek(handle, offset, origin, position);
}

int FaultFiles::exists(std::string_view path, bool* found) {
  ++counts_.exists;
  return target().exists(path, found);
}

int FaultFiles::lock(int handle, std::uint32_t offset, std::uint32_t length) {
  ++counts_.lock;
  return target().lock(handle, offset, length);
}

int FaultFiles::lock_shared(int handle, std::uint32_t offset, std::uint32_t length) {
  ++counts_.lock;
  return target().lock_shared(handle, offset, length);
}

int FaultFiles::unlock(int handle, std::uint32_t offset, std::uint32_t length) {
  ++counts_.unlock;
  return target().unlock(handle, offset, length);
}

// A cut commit is one the disk skips while it reports success.
int FaultFiles::commit(int handle) {
  ++counts_.commit;
  if (powered_off_) return dos::kWriteFault;
  // A commit that a cut or a fill acts on reaches neither the target nor the log. PowerCut
  // therefore goes on treating the writes before it as not yet durable, although the caller was
  // told otherwise.
  if (Armed* a = fires(Kind::kCommit, handle, kAnySize)) {
    if (a->fault.action == Action::kKill) kill_process();
    if (a->fault.action == Action::kStop) powered_off_ = true;
    return a->fault.action == Action::kFail || a->fault.action == Action::kStop ? a->fault.error : dos::kOk;
  }
  int e = target().commit(handle);
  if (e == dos::kOk) log(PowerEvent::Type::kCommit, handle, 0, nullptr, 0);
  return e;
}

int FaultFiles::size(int handle, std::uint32_t* bytes) {
  ++counts_.size;
  Armed* a = fires(Kind::kSize, handle, kAnySize);
  if (a == nullptr) return target().size(handle, bytes);
  if (a->fault.action == Action::kKill) kill_process();
  if (a->fault.action == Action::kStop) powered_off_ = true;
  *bytes = 0;
  // With a cut or a fill the caller gets success together with a size of 0.
  return a->fault.action == Action::kFail || a->fault.action == Action::kStop ? a->fault.error : dos::kOk;
}

int FaultFiles::read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) {
  ++counts_.read;
  Armed* a = fires(Kind::kRead, handle, count);
  if (a == nullptr) return target().read(handle, buffer, count, done);
  *done = 0;
  std::uint32_t position = 0;
  // The faulted path works on explicit offsets, so the current position is fetched first. If that
  // seek fails its error is returned, and the fault has been used up all the same.
  if (int e = target().seek(handle, 0, dos::kFromCurrent, &position)) return e;
  return faulted_read(*a, handle, position, buffer, count, done);
}

int FaultFiles::read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) {
  ++counts_.read;
  Armed* a = fires(Kind::kRead, handle, count);
  if (a == nullptr) return target().read_at(handle, offset, buffer, count, done);
  *done = 0;
  return faulted_read(*a, handle, offset, buffer, count, done);
}

// For kFill this call uses up room, so it must be made once per transfer: with keep 10, three
// writes of 6 bytes get 6, 4 and 0. Half of an odd count is rounded down, 7 giving 3.
std::uint32_t FaultFiles::kept(Armed& a, std::uint32_t count) {
  if (a.fault.action == Action::kFail) return 0;
  if (a.fault.action == Action::kFill) {
    const std::uint32_t n = std::min(a.room, count);
    a.room -= n;
    return n;
  }
  return a.fault.keep == kHalf ? count / 2 : std::min(a.fault.keep, count);
}

// A failed positioned transfer still leaves the position at its offset, as
// the seek before a failed transfer would.
int FaultFiles::faulted_read(Armed& a, int handle, std::uint32_t offset, void* buffer, std::uint32_t count,
                             std::uint32_t* done) {
  if (a.fault.action == Action::kKill) kill_process();
  if (a.fault.action == Action::kStop) powered_off_ = true;
  // A stopped read moves no bytes whatever its keep says; only cuts and fills hand over a
  // shortened read.
  if (a.fault.action != Action::kFail && a.fault.action != Action::kStop) {
    return target().read_at(handle, offset, buffer, kept(a, count), done);
  }
  std::uint32_t position = 0;
  // The position moves as with the transfer; the fault is what is reported.
  (void)target().seek(handle, offset, dos::kFromStart, &position);
  return a.fault.error;
}

int FaultFiles::write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  std::uint32_t position = 0;
  if (int e = target().seek(handle, 0, dos::kFromCurrent, &position)) {
    *done = 0;
    return e;
  }
  // Going through write_at keeps counting, fault matching and logging in one place, so a plain
  // write is counted once. One whose position can't be fetched is not counted.
  return write_at(handle, position, buffer, count, done);
}

int FaultFiles::logged_write(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
                             std::uint32_t* done) {
  // The log takes the count the target reports, not the one asked for, so a short write is
  // replayed with just the bytes that landed, even if it came with an error.
  int e = target().write_at(handle, offset, buffer, count, done);
  // A write of 0 bytes sets the size: logged as a write without bytes.
  if (*done != 0 || (count == 0 && e == dos::kOk)) log(PowerEvent::Type::kWrite, handle, offset, buffer, *done);
  return e;
}

int FaultFiles::write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
                         std::uint32_t* done) {
  ++counts_.write;
  *done = 0;
  if (powered_off_) return dos::kWriteFault;
  Armed* a = fires(Kind::kWrite, handle, count);
  if (a == nullptr) return logged_write(handle, offset, buffer, count, done);
  return faulted_write(*a, handle, offset, buffer, count, done);
}

int FaultFiles::write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count, const void* b,
                          std::uint32_t b_count, std::uint32_t* done) {
  ++counts_.write;
  *done = 0;
  if (powered_off_) return dos::kWriteFault;
  Armed* f = fires(Kind::kWrite, handle, a_count + b_count);
  // Only with no fault and no log does the target get the two parts as they are. Otherwise they
  // are joined, so that the log holds one event and a cut can fall in either part: with 3 and 4
  // bytes and a keep of 5, all of the first and 2 bytes of the second go out.
  if (f == nullptr && !logging_) return target().write2_at(handle, offset, a, a_count, b, b_count, done);
  std::vector<unsigned char> joined(static_cast<std::size_t>(a_count) + b_count);
  // Empty parts are skipped because memcpy must not be given a null pointer, even for 0 bytes.
  if (a_count != 0) std::memcpy(joined.data(), a, a_count);
  if (b_count != 0) std::memcpy(joined.data() + a_count, b, b_count);
  const auto count = static_cast<std::uint32_t>(joined.size());
  if (f == nullptr) return logged_write(handle, offset, joined.data(), count, done);
  return faulted_write(*f, handle, offset, joined.data(), count, done);
}

int FaultFiles::faulted_write(Armed& a, int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
                              std::uint32_t* done) {
  const Fault& f = a.fault;
  const std::uint32_t keep = kept(a, count);
  // What is kept goes out as a write of its own; a cut to nothing must not
  // reach the target as a write of 0 bytes, which would set the file's size.
  int e = keep != 0 ? logged_write(handle, offset, buffer, keep, done) : dos::kOk;
  if (keep == 0) {
    std::uint32_t position = 0;
    // The position moves as with the transfer; the fault is what is reported.
    (void)target().seek(handle, offset, dos::kFromStart, &position);
  }
  // The death comes after the kept bytes were written, which is what leaves a torn write in the
  // file.
  if (f.action == Action::kKill) kill_process();
  if (f.action == Action::kStop) powered_off_ = true;
  return f.action == Action::kFail || f.action == Action::kStop ? f.error : e;
}

PowerCut::PowerCut(std::map<std::string, std::string> durable) {
  for (auto& [path, bytes] : durable) {
    File& f = files_[path];
    f.exists = f.name_durable = true;
    // The right-hand assignment runs first: the bytes are moved into durable, then copied from
    // there into now.
    f.now = f.durable = std::move(bytes);
  }
}

std::string PowerCut::directory_of(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

namespace {
// A write beyond the end fills the gap with zeros: "abc" with "XY" at 5 becomes 7 bytes, with two
// zeros at 3 and 4. An event without bytes cuts or extends the file to its offset.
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
  // Handled before the lookup below, which would otherwise add the directory itself as a file.
  // Only files directly in the directory are reached, not those in directories beneath it.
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
      // Emptying is noted as a size of 0 that may or may not survive, while durable keeps the old
      // bytes: a file created over an existing one can come back with its former contents.
      f.since.push_back(PowerEvent{Type::kWrite, event.path, 0, {}});
      break;
    case Type::kWrite:
      apply_write(f.now, event);
      f.since.push_back(event);
      break;
    case Type::kCommit:
      // Only the bytes become durable here; a new file's name still needs its directory committed.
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

// The files are visited in the map's order and draw from one generator, so the same seed and log
// give the same result again.
std::map<std::string, std::string> PowerCut::survivors(std::uint64_t seed) const {
  std::mt19937_64 rng(seed);
  // Some cuts leave every write whole or none, the others a mix.
  const int style = static_cast<int>(rng() % 4);  // 0: all last, 1: all durable, else mixed
  std::map<std::string, std::string> out;
  for (const auto& [path, f] : files_) {
    // Without a durable name the file is lost, even if its bytes were committed.
    if (!f.name_durable) continue;
    std::vector<std::size_t> sizes{f.durable.size()};
    std::map<std::uint32_t, std::vector<std::string>> versions;  // sector: versions since the commit
    std::string running = f.durable;
    for (const PowerEvent& e : f.since) {
      apply_write(running, e);
      sizes.push_back(running.size());
      if (e.bytes.empty()) continue;
      // A write of 100 bytes at offset 500 covers 500 to 599 and so adds a version to sector 0 and
      // another to sector 1.
      const std::uint32_t first = e.offset / kSector;
      const auto last = static_cast<std::uint32_t>((e.offset + e.bytes.size() - 1) / kSector);
      for (std::uint32_t s = first; s <= last; ++s) {
        // The part of a sector behind the end of the file stays zero.
        std::string sector(kSector, '\0');
        const std::size_t at = std::size_t{s} * kSector;
        if (at < running.size()) running.copy(sector.data(), std::min<std::size_t>(kSector, running.size() - at), at);
        versions[s].push_back(std::move(sector));
      }
    }
    // The size is drawn apart from the sectors, so a file can have grown without its new bytes
    // having arrived, or the other way round.
    std::size_t size = style == 0 ? sizes.back() : style == 1 ? sizes.front() : sizes[rng() % sizes.size()];
    std::string bytes = f.durable;
    std::size_t longest = *std::max_element(sizes.begin(), sizes.end());
    // The extra sector gives the last, partly used one room to be copied whole: with a longest
    // size of 600, sector 1 ends at 1024 and the buffer at 1112. The resize below trims it.
    bytes.resize(std::max(longest, bytes.size()) + kSector, '\0');
    for (const auto& [s, list] : versions) {
      // A pick of 0 keeps the durable bytes and k takes the k-th version, so three versions give
      // four equally possible outcomes.
      std::size_t pick = style == 0 ? list.size() : style == 1 ? 0 : rng() % (list.size() + 1);
      if (pick == 0) continue;  // the durable version
      const std::string& v = list[pick - 1];
      const std::size_t at = std::size_t{s} * kSector;
      if (at < bytes.size())
        std::memcpy(bytes.data() + at, v.data(), std::min<std::size_t>(kSector, bytes.size() - at));
    }
    bytes.resize(size);
    out[path] = std::move(bytes);
  }
  return out;
}

}  // namespace dbv::testing
