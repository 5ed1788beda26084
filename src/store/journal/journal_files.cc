#include "store/journal/journal_files.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <random>

namespace dbv::journal {

namespace {
int refused(std::uint32_t* done) {
  *done = 0;
  return dos::kWriteFault;
}
int refused_read(std::uint32_t* done) {
  *done = 0;
  return dos::kReadFault;
}

constexpr int kJournalMode = dos::kReadWrite | dos::kDenyNone | dos::kRegularOnly;

// Whether `path` names the file open at `handle`.
bool names_file(Files& files, const std::string& path, int handle) {
  int there = 0;
  if (files.open(path, dos::kReadOnly | dos::kDenyNone | dos::kRegularOnly, &there) != dos::kOk) return false;
  bool same = false;
  const bool known = files.same_file(handle, there, &same) == dos::kOk;
  (void)files.close(there);  // only compared
  return known && same;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}
}  // namespace

JournalFiles::JournalFiles(Files& inner) : FilesWrapper(inner), inner_(inner) {
  std::random_device seed;
  next_salt_ = (std::uint64_t{seed()} << 32) ^ seed();
}

std::string JournalFiles::journal_path(std::string_view path) {
  std::size_t base = path.find_last_of("\\/:");
  base = base == std::string_view::npos ? 0 : base + 1;
  std::size_t last_dot = path.rfind('.');
  const bool dbv = last_dot != std::string_view::npos && last_dot >= base && path.size() - last_dot == 4 &&
                   upper(path[last_dot + 1]) == 'D' && upper(path[last_dot + 2]) == 'B' &&
                   upper(path[last_dot + 3]) == 'V';
  return dbv ? std::string(path.substr(0, last_dot)) + ".DBJ" : std::string(path) + ".JNL";
}

bool JournalFiles::begins_as_journal(const std::uint8_t* bytes, std::uint32_t count) {
  // A magic of any form, whole or torn or being zeroed: the form's byte is a
  // digit, or a capital letter for a chain recovery has marked as being applied.
  for (std::uint32_t i = 0; i < count && i < layout::kMagicSize; ++i) {
    const auto b = static_cast<char>(bytes[i]);
    if (b == 0) continue;
    const bool form = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z');
    if (i < layout::kMagicStem ? b != layout::kMagic[i] : !form) return false;
  }
  return true;
}

std::string JournalFiles::kept_journal_path(std::string_view path, int n) {
  return journal_path(path) + ".KEPT" + (n > 1 ? std::to_string(n) : std::string());
}

bool JournalFiles::unapplied(int handle) const {
  auto it = opened_.find(handle);
  return it != opened_.end() && it->second.unapplied;
}

int JournalFiles::create(std::string_view path, int* handle) {
  // A journal left beside a file that is made anew belongs to the file that
  // was: applied to the new one it would damage it. It is cut, unless it is
  // no journal: then nothing is made, for the new file could keep no journal.
  std::string journal = journal_path(path);
  bool found = false;
  int j = 0;
  if (inner_.exists(journal, &found) == 0 && found && inner_.open(journal, kJournalMode, &j) == 0 &&
      !holds_journal(j)) {
    (void)inner_.close(j);  // nothing written through it
    *handle = 0;
    return dos::kWriteFault;
  }
  int e = inner_.create(path, handle);
  std::uint32_t done = 0;
  if (e == 0 && j != 0 && inner_.write_at(j, 0, nullptr, 0, &done) == 0) (void)inner_.commit(j);
  if (j != 0) (void)inner_.close(j);  // only cut through it
  if (e != 0) return e;
  try {
    return created(path, *handle);
  } catch (...) {
    (void)close(*handle);  // failing already
    *handle = 0;
    throw;
  }
}

int JournalFiles::created(std::string_view path, int handle) {
  Opened& o = opened_[handle] = Opened{};
  o.path = std::string(path);
  o.name = stamp_name(path);
  o.access = Access::kShared;
  return 0;
}

int JournalFiles::open(std::string_view path, int mode, int* handle) {
  int e = inner_.open(path, mode, handle);
  if (e != 0) return e;
  // A handle that cannot be recorded (no memory for its name) is closed again.
  try {
    return opened(path, mode, handle);
  } catch (...) {
    (void)close(*handle);  // failing already
    *handle = 0;
    throw;
  }
}

int JournalFiles::opened(std::string_view path, int mode, int* handle) {
  const bool writable = (mode & 0x03) != dos::kReadOnly;
  const bool exclusive = writable && (mode & 0x70) == dos::kDenyAll;
  Opened& o = opened_[*handle] = Opened{};
  o.path = std::string(path);
  o.name = stamp_name(path);
  o.access = exclusive ? Access::kExclusive : writable ? Access::kShared : Access::kReadOnly;
  // A shared writer would learn only at its first header lock that the
  // journal's name holds no journal: it is refused at once, as an exclusive
  // one is. A journal that cannot be opened now (another writer is making it
  // under its header lock) is looked at again under the lock.
  const bool journal_refused = writable && !exclusive && journal_handle(*handle, false) < 0 && o.no_journal;
  if (journal_refused || !recover_at_open(*handle, mode)) {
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
    held_.drop();
  }
  int result = dos::kOk;
  auto it = opened_.find(handle);
  if (it != opened_.end()) {
    Opened& o = it->second;
    if (o.journal != 0) {
      // Once the file holds the chain for sure, the journal is cut back to
      // nothing: the file stands alone again. Should the file's commit fail,
      // the next open applies the chain again.
      // The cut is made durable: once the file is closed other programs may
      // write it, and a chain brought back by a power failure would be kept
      // aside at the next open rather than applied, but need not be.
      // Only a chain is cut so: the journal of a shared file holds the
      // record of whoever has its header lock now, which the close does not
      // take; a record of this handle's own is invalidated with its operation.
      std::uint32_t done = 0;
      bool cut = o.records == Records::kLive && o.chained();
      if (cut && !end_chain(o, handle)) result = dos::kWriteFault;
      bool emptied = cut && result == dos::kOk && inner_.write_at(o.journal, 0, nullptr, 0, &done) == dos::kOk;
      if (emptied) (void)inner_.commit(o.journal);
      // An exclusive handle is the file's only one: with the chain ended and
      // the journal cut, no program needs the journal, and its name goes
      // while the file is still held against every other open; unless the
      // name came to hold another file meanwhile, which is not the store's.
      // Should the removal fail, or find no memory for the name, the empty
      // journal stays, as harmless as ever: the close still goes on to the file.
      if (emptied && o.chained()) {
        try {
          const std::string path = journal_path(o.path);
          if (names_file(inner_, path, o.journal)) (void)inner_.remove(path);
        } catch (const std::bad_alloc&) {
        }
      }
      (void)inner_.close(o.journal);  // what it had to hold is committed or told above
    }
    opened_.erase(it);
  }
  int e = inner_.close(handle);
  return result != dos::kOk ? result : e;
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
  if (!finish_first(handle)) return refused_read(done);
  if (handle != op_handle_) return inner_.read(handle, buffer, count, done);
  return held_.read_at(inner_, handle, held_.position(), buffer, count, done);
}

int JournalFiles::write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  start_holding(handle);
  if (handle != op_handle_) {
    if (!write_around(handle)) return refused(done);
    return inner_.write(handle, buffer, count, done);
  }
  return held_.write_at(held_.position(), buffer, count, done);
}

int JournalFiles::seek(int handle, std::int64_t offset, int origin, std::uint32_t* position) {
  if (handle != op_handle_) return inner_.seek(handle, offset, origin, position);
  return held_.seek(offset, origin, position);
}

int JournalFiles::read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) {
  if (!finish_first(handle)) return refused_read(done);
  if (handle != op_handle_) return inner_.read_at(handle, offset, buffer, count, done);
  return held_.read_at(inner_, handle, offset, buffer, count, done);
}

int JournalFiles::write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
                           std::uint32_t* done) {
  start_holding(handle);
  if (handle != op_handle_) {
    if (!write_around(handle)) return refused(done);
    return inner_.write_at(handle, offset, buffer, count, done);
  }
  return held_.write_at(offset, buffer, count, done);
}

int JournalFiles::write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count, const void* b,
                            std::uint32_t b_count, std::uint32_t* done) {
  start_holding(handle);
  if (handle != op_handle_) {
    if (!write_around(handle)) return refused(done);
    return inner_.write2_at(handle, offset, a, a_count, b, b_count, done);
  }
  return held_.write2_at(offset, a, a_count, b, b_count, done);
}

int JournalFiles::size(int handle, std::uint32_t* bytes) {
  if (handle != op_handle_) return inner_.size(handle, bytes);
  *bytes = 0;
  if (op_failed_) return dos::kReadFault;
  *bytes = held_.size();
  return dos::kOk;
}

void JournalFiles::set_enabled(bool enabled) {
  if (enabled_ && !enabled) {
    for (auto& [handle, o] : opened_) {
      // A shared file's journal is written only under its header lock, which
      // whoever writes around it holds then (write_around).
      if (o.journal == 0 || !o.chained()) continue;
      // A chain that stays live is ended by the next write around it.
      if (o.records == Records::kLive && end_chain(o, handle) && invalidate(inner_, o.journal, 0, false))
        o.records = Records::kNone;
      // The invalidation's own commit: a failure leaves a record that only
      // repeats the file.
      (void)inner_.commit(o.journal);
    }
  }
  enabled_ = enabled;
}

// Whether the handle may write is asked at its first write: an operation
// that only reads costs no look-up.
void JournalFiles::begin_operation(int handle) { armed_handle_ = enabled_ ? handle : 0; }

void JournalFiles::start_holding(int handle) {
  if (handle != armed_handle_ || op_handle_ != 0) return;
  auto it = opened_.find(handle);
  if (it == opened_.end() || !it->second.writable()) {
    armed_handle_ = 0;
    return;
  }
  // Without the size the writes are held all the same, and the operation fails
  // at its end: let through, they would land on a file the journal no longer holds.
  std::uint32_t base_size = 0, position = 0;
  op_failed_ = inner_.size(handle, &base_size) != 0;
  if (op_failed_) base_size = UINT32_MAX;
  (void)inner_.seek(handle, 0, dos::kFromCurrent, &position);  // fails only on a closed handle
  held_.start(base_size, position);
  op_handle_ = handle;
  op_commit_ = false;
}

int JournalFiles::journal_handle(int handle, bool create) {
  Opened& o = opened_[handle];
  if (o.journal != 0) return o.journal;
  std::string path = journal_path(o.path);
  bool found = false;
  if (inner_.exists(path, &found) != dos::kOk) found = false;
  int j = 0;
  if (!found) {
    // Created, then opened like the file itself: every process that shares the
    // file shares its journal. Its name must outlive a power failure before a
    // record in it can be relied on.
    if (!create) return 0;
    if (inner_.create(path, &j) != dos::kOk) return -1;
    (void)inner_.close(j);  // nothing written through it
    if (inner_.commit_directory(path) != dos::kOk) return -1;
  }
  // Never through a link, nor into anything but a file: what the journal
  // layer writes and cuts must stay the journal's.
  const int mode = o.writable() ? kJournalMode : (dos::kReadOnly | dos::kDenyNone | dos::kRegularOnly);
  if (inner_.open(path, mode, &j) != dos::kOk) return -1;
  if (found && !holds_journal(j)) {
    (void)inner_.close(j);  // nothing written through it
    o.no_journal = true;
    return -1;
  }
  o.journal = j;
  return j;
}

bool JournalFiles::holds_journal(int journal) {
  std::uint8_t first[layout::kMagicSize];
  std::uint32_t done = 0;
  return inner_.read_at(journal, 0, first, sizeof first, &done) == dos::kOk && begins_as_journal(first, done);
}

bool JournalFiles::write_around(int handle) {
  auto it = opened_.find(handle);
  if (it == opened_.end()) return true;
  Opened& o = it->second;
  if (o.unapplied) return false;
  if ((o.unfinished() || o.dead_at >= 0) && !recover(handle)) return false;
  if (o.live()) {
    // The chain goes before a byte is written around it, or a crash would put
    // it over the newer bytes; but while the file cannot commit what it holds,
    // the chain may be all that holds a committed operation: it stays, and
    // keeps the write out.
    if (!end_chain(o, handle) || !invalidate(inner_, o.journal, 0, true)) return false;
    o.records = Records::kNone;
  } else if (o.peer_record) {
    // Another writer's last record may come back after a power failure:
    // its invalidation reaches the disk before a byte is written around it.
    if (o.journal <= 0 || !invalidate(inner_, o.journal, 0, true)) return false;
    o.spent_head = o.head;
    std::fill_n(o.spent_head.begin(), layout::kMagicSize, std::uint8_t{0});
    o.spent_head_known = o.head_size == kJournalHead;
  }
  o.peer_record = false;
  o.unsynced = Unsynced::kOtherWrites;
  o.header.forget();
  return true;
}

void JournalFiles::recycle(Extents& runs) {
  held_.recycle(runs);
  overwritten_.shrink();
  joined_writes_.shrink();
}

bool JournalFiles::restart_chain(Opened& o, int handle) {
  // Only a chain that held durable records could come back after a power
  // failure; without a commit nothing of it was promised.
  const bool durable = o.chain.durable();
  if (!end_chain(o, handle)) return false;
  if (!invalidate(inner_, o.journal, 0, durable)) return false;
  o.records = Records::kNone;
  o.chain.set_durable(false);
  return true;
}

bool JournalFiles::stamp_operation(Opened& o, int handle, const Extents& extents, std::uint32_t size_after, bool commit,
                                   Stamp* stamp) {
  if (!o.header.stamp(inner_, handle, extents, held_.base_size(), size_after, stamp)) return false;
  stamp->name = o.name;
  stamp->mode = !commit                        ? CommitMode::kNone
                : journal_only_ && o.chained() ? CommitMode::kJournalOnly
                                               : CommitMode::kFile;
  return true;
}

bool JournalFiles::end_chain(Opened& o, int handle) {
  if (o.unsynced == Unsynced::kChainWrites) {
    if (inner_.commit(handle) != 0) return false;
    o.unsynced = Unsynced::kNothing;
  } else if (o.chain.tail() != 0) {
    o.unsynced = Unsynced::kOtherWrites;  // the chain's records were not durable, nor are their writes
  }
  o.chain.end();
  return true;
}

int JournalFiles::commit_written(Opened& o, int handle) {
  if (!o.chained() || o.unsynced == Unsynced::kOtherWrites || !o.live() || !journal_only_) {
    if (int e = inner_.commit(handle)) return e;
    o.unsynced = Unsynced::kNothing;
  } else if (o.journal != 0) {
    // The chain's records are durable now, their writes in the file not yet:
    // the chain's end must commit the file before the journal is cut.
    if (int e = inner_.commit(o.journal)) return e;
    o.unsynced = Unsynced::kChainWrites;
    return dos::kOk;
  }
  return o.live() && o.journal != 0 ? inner_.commit(o.journal) : dos::kOk;
}

bool JournalFiles::end_operation(bool durable) {
  armed_handle_ = 0;
  if (op_handle_ == 0) return true;
  int handle = op_handle_;
  op_handle_ = 0;
  const std::uint32_t size_after = held_.size();
  Extents extents = held_.take();
  // Whatever the outcome, the runs' storage serves the next operation.
  struct Recycled {
    JournalFiles& journal;
    Extents& runs;
    ~Recycled() { journal.recycle(runs); }
  } recycled{*this, extents};
  std::uint32_t position = 0;
  // A seek from the start to a 32-bit position fails only on a closed handle.
  (void)inner_.seek(handle, held_.position(), dos::kFromStart, &position);
  bool commit = durable && op_commit_;
  Opened& o = opened_[handle];
  if (op_failed_) return false;
  if (extents.empty()) return !commit || commit_written(o, handle) == dos::kOk;
  if (o.unapplied) return false;
  if ((o.unfinished() || o.dead_at >= 0) && !recover(handle)) return false;

  // Whatever throws (an allocation, above all) leaves the operation as a
  // failed write does: not in the file, or being put back from its record.
  bool undoing = false;
  try {
    return write_operation(o, handle, extents, size_after, commit, undoing);
  } catch (...) {
    o.header.forget();  // the stamp's header is read afresh
    if (undoing) {
      // The record left (the operation's, or the one that puts it back) is
      // finished by a recovery before the file is read again.
      o.records = Records::kUnfinished;
      ever_unfinished_ = true;
    }
    throw;
  }
}

bool JournalFiles::write_operation(Opened& o, int handle, const Extents& extents, std::uint32_t size_after, bool commit,
                                   bool& undoing) {
  // What the operation overwrites, to put back. A read that fails, or stops
  // short of bytes the file holds, fails the operation before anything is written.
  if (!overwritten_.save(inner_, handle, extents, held_.base_size())) return false;
  const StampedHeader header_before = o.header;
  auto fail = [&] {
    o.header = header_before;
    return false;
  };
  Stamp stamp;
  if (!stamp_operation(o, handle, extents, size_after, commit, &stamp)) return fail();

  int journal = journal_handle(handle, true);
  if (journal <= 0) return fail();
  if (o.chained() && o.chain.tail() >= kChainLimit && !restart_chain(o, handle)) return fail();
  // What the file took outside the chain becomes durable before the chain's
  // next durable record.
  if (commit && o.chained() && o.unsynced == Unsynced::kOtherWrites) {
    if (inner_.commit(handle) != 0) return fail();
    o.unsynced = Unsynced::kNothing;
  }
  if (!o.chained() || o.chain.tail() == 0) o.chain.start(splitmix(next_salt_++) | 1);
  // The first record of a chain has none before it.
  overwritten_.fingerprint(o.chain.previous_runs(), &pieces_);
  // Made before the record is written: once it is applied nothing may fail
  // for want of memory, or an operation done would be reported undone. Only
  // a chain remembers them.
  if (o.chained()) spans_of(extents, &next_runs_);
  o.chain.encode(extents, stamp, pieces_, &record_);
  if (record_.size() > kMaxRecord) return fail();
  auto record_size = static_cast<std::uint32_t>(record_.size());
  o.records = Records::kLive;
  if (!o.chain.write(inner_, journal, record_, commit && o.chained()) || (commit && inner_.commit(journal) != 0)) {
    drop_record(o, journal, commit);
    return fail();
  }
  if (commit) {
    o.peer_record = false;  // a durable record of ours replaces whatever was there
    o.chain.set_durable(true);
  }
  // The file is committed too unless only the journal is to be: then the
  // chain's end commits it.
  const bool commit_file = commit && !(o.chained() && journal_only_);
  // What throws while the record is applied (memory for the runs joined) is
  // met as a failed write: the file is put back, then it goes on.
  std::exception_ptr thrown;
  bool applied = false;
  try {
    applied =
        joined_writes_.apply(inner_, handle, extents, &overwritten_) && !(commit_file && inner_.commit(handle) != 0);
  } catch (...) {
    if (!joined_writes_.began()) {
      // Nothing reached the file (apply allocates before it writes): the
      // record goes as one that could not be written does, which needs no
      // memory where none may be left.
      drop_record(o, journal, commit);
      fail();
      throw;
    }
    thrown = std::current_exception();
  }
  if (!applied) {
    undoing = true;
    put_back(o, handle, journal, stamp, commit);
    undoing = false;
    if (thrown) std::rethrow_exception(thrown);
    return false;
  }
  if (o.chained()) {
    o.chain.append(record_size, &next_runs_);
    if (commit_file && o.unsynced == Unsynced::kOtherWrites) {
      o.unsynced = Unsynced::kNothing;
    } else if (!commit_file && commit) {
      o.unsynced = Unsynced::kChainWrites;
    }
    return true;
  }
  invalidate(inner_, journal, 0, false);  // a complete record applied twice does no harm
  o.records = Records::kNone;
  return true;
}

void JournalFiles::put_back(Opened& o, int handle, int journal, const Stamp& stamp, bool commit) {
  // The operation is reported failed, so its record must never complete
  // it: it is replaced by one that puts the file back, then the file is put
  // back. Should that fail too, the record left puts it back at the next
  // recovery, and until then nothing is written around it.
  Stamp back = stamp;
  std::swap(back.size_before, back.size_after);
  std::swap(back.header_before, back.header_after);
  back.size_after = held_.base_size();
  back.cut = true;
  const Extents before = overwritten_.runs();
  o.chain.encode(before, back, {}, &record_);
  if (o.chain.write(inner_, journal, record_, false)) (void)inner_.commit(journal);
  if (undo(handle, before, commit)) {
    drop_record(o, journal, true);
  } else {
    o.records = Records::kUnfinished;
    ever_unfinished_ = true;
    recover(handle);  // once more, from the record: the store reads the file again next
  }
  o.header.forget();
}

void JournalFiles::drop_record(Opened& o, int journal, bool durable) {
  if (!invalidate(inner_, journal, o.chain.tail(), durable)) o.dead_at = static_cast<std::int64_t>(o.chain.tail());
}

bool JournalFiles::undo(int handle, const Extents& before, bool commit) {
  // The old bytes back, then the file cut to its old size: what the operation
  // appended goes, and nothing else.
  std::uint32_t size = 0, grown = 0;
  if (!joined_writes_.apply(inner_, handle, before) || inner_.size(handle, &size) != dos::kOk) return false;
  if (size > held_.base_size() && inner_.write_at(handle, held_.base_size(), nullptr, 0, &grown) != dos::kOk)
    return false;
  return !commit || inner_.commit(handle) == 0;
}

void JournalFiles::abandon_operation() {
  armed_handle_ = 0;
  if (op_handle_ == 0) return;
  std::uint32_t position = 0;
  (void)inner_.seek(op_handle_, held_.position(), dos::kFromStart, &position);  // as in end_operation
  op_handle_ = 0;
  held_.drop();
}

}  // namespace dbv::journal
