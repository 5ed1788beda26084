#include "host/journal_files.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace dbv::host {

namespace {
int refused(std::uint32_t* done) {
  *done = 0;
  return dos::kWriteFault;
}

constexpr std::uint32_t kMaxJournal = (1u << 26) + JournalFiles::kChainLimit;  // far beyond any chain
constexpr std::uint32_t kHeaderRegionStart = 0;
constexpr std::uint32_t kMagicSize = 8;

std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}
}  // namespace

JournalFiles::JournalFiles(Files& inner) : inner_(inner) {
  std::random_device seed;
  next_salt_ = (std::uint64_t{seed()} << 32) ^ seed();
}

std::string JournalFiles::journal_path(std::string_view path) {
  std::size_t base = path.find_last_of("\\/:");
  base = base == std::string_view::npos ? 0 : base + 1;
  std::size_t last_dot = path.rfind('.');
  if (last_dot == std::string_view::npos || last_dot < base) return std::string(path) + ".DBJ";
  return std::string(path.substr(0, last_dot)) + ".DBJ";
}

int JournalFiles::create(std::string_view path, int* handle) {
  int e = inner_.create(path, handle);
  if (e != 0) return e;
  Opened& o = opened_[*handle] = Opened{};
  o.path = std::string(path);
  o.writable = true;
  // A journal left beside a file that is made anew belongs to the file that
  // was: applied to the new one it would damage it.
  std::string journal = journal_path(path);
  bool found = false;
  int j = 0;
  std::uint32_t done = 0;
  if (inner_.exists(journal, &found) == 0 && found && inner_.open(journal, dos::kReadWrite | dos::kDenyNone, &j) == 0) {
    // A cut that does not become durable leaves no worse than the file found.
    if (inner_.write_at(j, 0, nullptr, 0, &done) == 0) (void)inner_.commit(j);
    (void)inner_.close(j);  // only cut through it
  }
  return 0;
}

int JournalFiles::open(std::string_view path, int mode, int* handle) {
  int e = inner_.open(path, mode, handle);
  if (e != 0) return e;
  bool writable = (mode & 0x03) != dos::kReadOnly;
  bool exclusive = writable && (mode & 0x70) == dos::kDenyAll;
  Opened& o = opened_[*handle] = Opened{};
  o.path = std::string(path);
  o.writable = writable;
  o.chained = exclusive;
  // Its first operation would write over a journal not yet applied.
  if (exclusive && !recover(*handle)) {
    close(*handle);
    *handle = 0;
    return dos::kWriteFault;
  }
  return 0;
}

int JournalFiles::close(int handle) {
  if (armed_handle_ == handle) armed_handle_ = 0;
  if (op_handle_ == handle) {
    op_handle_ = 0;
    held_.clear();
  }
  int result = dos::kOk;
  auto it = opened_.find(handle);
  if (it != opened_.end()) {
    Opened& o = it->second;
    if (o.journal != 0) {
      // Once the file holds the chain for sure, the journal is cut back to
      // nothing: the file stands alone again. Should the file's commit fail,
      // the next open applies the chain again.
      std::uint32_t done = 0;
      bool cut = o.live && !o.unfinished;
      if (cut && !end_chain(o, handle)) result = dos::kWriteFault;
      // A journal left whole only repeats what the file holds: applied again
      // at the next open, it does no harm.
      if (cut && result == dos::kOk) (void)inner_.write_at(o.journal, 0, nullptr, 0, &done);
      (void)inner_.close(o.journal);
    }
    opened_.erase(it);
  }
  int e = inner_.close(handle);
  return result != dos::kOk ? result : e;
}

int JournalFiles::lock(int handle, std::uint32_t offset, std::uint32_t length) {
  int e = inner_.lock(handle, offset, length);
  // Whoever takes the header lock first heals what a crashed writer left;
  // until someone does, a write would go over the record it could not apply.
  if ((e == dos::kOk || e == dos::kInvalidFunction) && offset == kHeaderRegionStart) {
    bool healed = recover(handle);
    auto it = opened_.find(handle);
    if (it != opened_.end()) it->second.unhealed = !healed;
  }
  return e;
}

int JournalFiles::commit(int handle) {
  if (handle == op_handle_) {
    op_commit_ = true;
    return dos::kOk;
  }
  auto it = opened_.find(handle);
  return it == opened_.end() ? inner_.commit(handle) : commit_written(it->second, handle);
}

int JournalFiles::read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) {
  if (handle != op_handle_) return inner_.read(handle, buffer, count, done);
  return read_at(handle, op_position_, buffer, count, done);
}

int JournalFiles::write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  start_holding(handle);
  if (handle != op_handle_) {
    if (!write_around(handle)) return refused(done);
    return inner_.write(handle, buffer, count, done);
  }
  return write_at(handle, op_position_, buffer, count, done);
}

int JournalFiles::seek(int handle, std::int64_t offset, int origin, std::uint32_t* position) {
  if (handle != op_handle_) return inner_.seek(handle, offset, origin, position);
  std::int64_t base = origin == dos::kFromCurrent ? op_position_ : origin == dos::kFromEnd ? held_size() : 0;
  std::int64_t target = base + offset;
  if (target < 0 || target > 0xFFFFFFFFll) return dos::kInvalidFunction;
  op_position_ = static_cast<std::uint32_t>(target);
  *position = op_position_;
  return dos::kOk;
}

int JournalFiles::read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count,
                          std::uint32_t* done) {
  if (handle != op_handle_) return inner_.read_at(handle, offset, buffer, count, done);
  *done = 0;
  std::uint32_t size = held_size();
  std::uint32_t n = offset >= size ? 0 : std::min(count, size - offset);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t got = 0;
  if (n != 0 && offset < op_base_size_) {
    const std::uint32_t want = std::min(n, op_base_size_ - offset);
    if (int e = inner_.read_at(handle, offset, out, want, &got)) return e;
    // The file holds these bytes: a read that stops before them is a fault,
    // not an end of file to be filled with zeros.
    if (got < want) return dos::kReadFault;
  }
  std::memset(out + got, 0, n - got);  // a gap the operation wrote past reads as zeros
  auto it = held_.upper_bound(offset);
  if (it != held_.begin()) --it;
  for (; it != held_.end() && it->first < offset + n; ++it) {
    std::uint32_t start = std::max(it->first, offset);
    std::uint32_t end = std::min(static_cast<std::uint32_t>(it->first + it->second.size()), offset + n);
    if (start < end) std::memcpy(out + (start - offset), it->second.data() + (start - it->first), end - start);
  }
  *done = n;
  op_position_ = offset + n;
  return dos::kOk;
}

int JournalFiles::write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
                           std::uint32_t* done) {
  start_holding(handle);
  if (handle != op_handle_) {
    if (!write_around(handle)) return refused(done);
    return inner_.write_at(handle, offset, buffer, count, done);
  }
  *done = 0;
  if (static_cast<std::uint64_t>(offset) + count > 0xFFFFFFFFull) return dos::kAccessDenied;
  overlay(held_, offset, static_cast<const std::uint8_t*>(buffer), count);
  *done = count;
  op_position_ = offset + count;
  return dos::kOk;
}

int JournalFiles::write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count,
                            const void* b, std::uint32_t b_count, std::uint32_t* done) {
  start_holding(handle);
  if (handle != op_handle_) {
    if (!write_around(handle)) return refused(done);
    return inner_.write2_at(handle, offset, a, a_count, b, b_count, done);
  }
  std::uint32_t first = 0, second = 0;
  if (int e = write_at(handle, offset, a, a_count, &first)) return e;
  int e = write_at(handle, offset + a_count, b, b_count, &second);
  *done = first + second;
  return e;
}

int JournalFiles::size(int handle, std::uint32_t* bytes) {
  if (handle != op_handle_) return inner_.size(handle, bytes);
  *bytes = held_size();
  return dos::kOk;
}

void JournalFiles::set_enabled(bool enabled) {
  if (enabled_ && !enabled) {
    for (auto& [handle, o] : opened_) {
      if (o.journal == 0) continue;
      // A chain that stays live is ended by the next write around it.
      if (o.live && !o.unfinished && end_chain(o, handle) && invalidate(o.journal, 0, false)) o.live = false;
      // The invalidation's own commit: a failure leaves a record that only
      // repeats the file.
      (void)inner_.commit(o.journal);
    }
  }
  enabled_ = enabled;
}

void JournalFiles::begin_operation(int handle) {
  auto it = opened_.find(handle);
  armed_handle_ = enabled_ && it != opened_.end() && it->second.writable ? handle : 0;
}

void JournalFiles::start_holding(int handle) {
  if (handle != armed_handle_ || op_handle_ != 0) return;
  if (inner_.size(handle, &op_base_size_) != 0) return;
  if (inner_.seek(handle, 0, dos::kFromCurrent, &op_position_) != dos::kOk) return;
  op_handle_ = handle;
  op_commit_ = false;
  held_.clear();
}

std::uint32_t JournalFiles::held_size() const {
  if (held_.empty()) return op_base_size_;
  const auto& last = *held_.rbegin();
  return std::max(op_base_size_, static_cast<std::uint32_t>(last.first + last.second.size()));
}

int JournalFiles::journal_handle(int handle, bool create) {
  Opened& o = opened_[handle];
  if (o.journal != 0) return o.journal;
  std::string path = journal_path(o.path);
  bool found = false;
  (void)inner_.exists(path, &found);  // `found` stays false on every failure
  int j = 0;
  if (!found) {
    // Created, then opened like the file itself: every process that shares the
    // file shares its journal.
    if (!create || inner_.create(path, &j) != 0) return 0;
    (void)inner_.close(j);  // nothing written through it
  }
  if (inner_.open(path, dos::kReadWrite | dos::kDenyNone, &j) != 0) return 0;
  o.journal = j;
  return j;
}

bool JournalFiles::write_around(int handle) {
  auto it = opened_.find(handle);
  if (it == opened_.end()) return true;
  Opened& o = it->second;
  if (o.unhealed) return false;
  if (o.live) {
    // Even when the file's commit fails the chain goes: a crash must not put
    // it over the newer bytes. A chain that stays must keep them out.
    if (!invalidate(o.journal, 0, end_chain(o, handle))) return false;
    o.live = false;
  }
  o.file_pending = true;
  return true;
}

bool JournalFiles::invalidate(int journal, std::uint32_t at, bool durable) {
  const std::uint8_t zeros[kMagicSize] = {};
  std::uint32_t done = 0;
  if (inner_.write_at(journal, at, zeros, sizeof zeros, &done) != 0 || done != sizeof zeros) return false;
  return !durable || inner_.commit(journal) == 0;
}

bool JournalFiles::apply(int handle, const Extents& extents) {
  for (const auto& [offset, bytes] : extents) {
    std::uint32_t done = 0;
    auto n = static_cast<std::uint32_t>(bytes.size());
    if (inner_.write_at(handle, offset, bytes.data(), n, &done) != 0 || done != n) return false;
  }
  return true;
}

bool JournalFiles::end_chain(Opened& o, int handle) {
  if (o.file_unsynced) {
    if (inner_.commit(handle) != 0) return false;
    o.file_unsynced = false;
    o.file_pending = false;
  } else if (o.tail != 0) {
    o.file_pending = true;  // the chain's records were not durable, nor are their writes
  }
  o.tail = 0;
  return true;
}

int JournalFiles::commit_written(Opened& o, int handle) {
  if (!o.chained || o.file_pending || !o.live) {
    if (int e = inner_.commit(handle)) return e;
    o.file_pending = false;
    o.file_unsynced = false;
  } else if (o.journal != 0) {
    // The chain's records are durable now, their writes in the file not yet:
    // the chain's end must commit the file before the journal is cut.
    if (int e = inner_.commit(o.journal)) return e;
    o.file_unsynced = true;
    return dos::kOk;
  }
  return o.live && o.journal != 0 ? inner_.commit(o.journal) : dos::kOk;
}

bool JournalFiles::end_operation(bool durable) {
  armed_handle_ = 0;
  if (op_handle_ == 0) return true;
  int handle = op_handle_;
  op_handle_ = 0;
  Extents extents = std::move(held_);
  held_.clear();
  std::uint32_t position = 0;
  // A seek from the start to a 32-bit position fails only on a closed handle.
  (void)inner_.seek(handle, op_position_, dos::kFromStart, &position);
  bool commit = durable && op_commit_;
  Opened& o = opened_[handle];
  if (extents.empty()) return !commit || commit_written(o, handle) == dos::kOk;
  if (o.unhealed) return false;

  Extents before;  // what the operation overwrites, to put back
  for (const auto& [offset, bytes] : extents) {
    std::string old(bytes.size(), '\0');
    std::uint32_t got = 0;
    if (offset < op_base_size_) {
      auto n = std::min(static_cast<std::uint32_t>(old.size()), op_base_size_ - offset);
      // Without the old bytes the operation could not be undone: nothing is applied.
      if (inner_.read_at(handle, offset, old.data(), n, &got) != dos::kOk) return false;
    }
    old.resize(got);
    before.emplace(offset, std::move(old));
  }

  int journal = journal_handle(handle, true);
  if (journal == 0) return false;
  if (o.chained && o.tail >= kChainLimit && !end_chain(o, handle)) return false;
  // What the file took outside the chain becomes durable before the chain's
  // next durable record.
  if (commit && o.chained && o.file_pending) {
    if (inner_.commit(handle) != 0) return false;
    o.file_pending = false;
    o.file_unsynced = false;
  }
  if (!o.chained || o.tail == 0) {
    o.tail = 0;
    o.sequence = 0;
    o.salt = splitmix(next_salt_++) | 1;
  }
  encode_journal_into(extents, o.salt, o.sequence, &record_);
  std::uint32_t done = 0;
  auto record_size = static_cast<std::uint32_t>(record_.size());
  o.live = true;
  if (inner_.write_at(journal, o.tail, record_.data(), record_size, &done) != 0 || done != record_size ||
      (commit && inner_.commit(journal) != 0)) {
    invalidate(journal, o.tail, commit);
    return false;
  }
  if (!apply(handle, extents)) {
    // Put the file back as it was; when even that fails the record stays live
    // and the next open completes the operation instead.
    if (undo(handle, before, commit)) {
      invalidate(journal, o.tail, true);
    } else {
      o.unfinished = true;
    }
    return false;
  }
  if (o.chained) {
    o.tail += record_size;
    ++o.sequence;
    o.file_unsynced = o.file_unsynced || commit;
    return true;
  }
  if (commit && inner_.commit(handle) != 0) {
    if (undo(handle, before, commit)) {
      invalidate(journal, 0, true);
    } else {
      o.unfinished = true;
    }
    return false;
  }
  invalidate(journal, 0, false);  // a complete record applied twice does no harm
  o.live = false;
  return true;
}

bool JournalFiles::undo(int handle, const Extents& before, bool commit) {
  std::uint32_t grown = 0;
  return apply(handle, before) && inner_.write_at(handle, op_base_size_, nullptr, 0, &grown) == 0 &&
         (!commit || inner_.commit(handle) == 0);
}

void JournalFiles::abandon_operation() {
  armed_handle_ = 0;
  if (op_handle_ == 0) return;
  std::uint32_t position = 0;
  (void)inner_.seek(op_handle_, op_position_, dos::kFromStart, &position);  // as in end_operation
  op_handle_ = 0;
  held_.clear();
}

bool JournalFiles::recover(int handle) {
  int journal = journal_handle(handle, false);
  if (journal == 0) return true;
  std::uint8_t magic[kMagicSize];
  std::uint32_t done = 0, size = 0;
  if (inner_.read_at(journal, 0, magic, sizeof magic, &done) != 0 || done != sizeof magic ||
      std::memcmp(magic, "DBVJRNL", 7) != 0 || inner_.size(journal, &size) != 0) {
    return true;
  }
  std::string bytes(std::min(size, kMaxJournal), '\0');
  if (inner_.read_at(journal, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done) != 0) return false;
  bytes.resize(done);
  std::vector<Extents> chain = decode_chain(bytes);
  // A torn first record was never applied: the file is as it was before.
  if (!chain.empty() && (!apply(handle, chain_result(chain)) || inner_.commit(handle) != 0)) return false;
  invalidate(journal, 0, true);
  Opened& o = opened_[handle];
  o.tail = 0;
  o.file_unsynced = false;
  o.live = false;
  o.unfinished = false;
  return true;
}

}  // namespace dbv::host
