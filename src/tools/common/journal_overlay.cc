/*
 * Reads the journal beside a file, judges whether it was written against the file as it stands,
 * and serves reads that see its writes before they reach the disk. The free functions turn the
 * journal into extents, ordered by offset. JournalOverlayFiles keeps such extents for each open
 * handle, taken at open and taken again when the header region is locked. Its size, read_at and
 * read work from the same extents, so that a file the journal grows shows its new length and its
 * new bytes together.
 */
#include "tools/common/journal_overlay.h"

#include <algorithm>
#include <cstring>

#include "format/header.h"
#include "store/journal/chain_match.h"
#include "store/journal/journal_files.h"
#include "store/journal/record_layout.h"

namespace dbv::tools {

namespace {

// A journal is one chain of about a mebibyte at most; anything far longer is none of ours.
constexpr std::uint32_t kMaxJournal = 1u << 28;
constexpr std::uint32_t kHeaderRegion = format::hdr::kLockRegion;

// The empty string stands for each way of failing: an open or size error, a length over
// kMaxJournal, or a failed read. Callers hand the result straight to decode_records without an
// error path of their own.
std::string read_journal(Files& files, const std::string& path) {
  int handle = 0;
  std::string journal;
  if (files.open(journal::JournalFiles::journal_path(path), dos::kReadOnly | dos::kDenyNone | dos::kRegularOnly,
                 &handle) != dos::kOk) {
    return journal;
  }
  std::uint32_t size = 0, done = 0;
  if (files.size(handle, &size) == dos::kOk && size <= kMaxJournal) {
    journal.resize(size);
    if (files.read_at(handle, 0, journal.data(), size, &done) != dos::kOk) done = 0;
    // The read may give fewer bytes than the size promised. Cutting to `done` keeps the zeros that
    // the first resize put in from being decoded as part of the journal.
    journal.resize(done);
  }
  (void)files.close(handle);  // only read
  return journal;
}

// A file at the journal's name that does not begin as a journal: the store
// will not open the file for writing beside it.
bool no_journal_there(Files& files, const std::string& path) {
  int handle = 0;
  if (files.open(journal::JournalFiles::journal_path(path), dos::kReadOnly | dos::kDenyNone | dos::kRegularOnly,
                 &handle) != dos::kOk) {
    return false;
  }
  std::uint8_t first[journal::layout::kMagicSize];
  std::uint32_t done = 0;
  // A failed read answers false, since nothing is then known of the contents. `done` goes along so
  // that a file shorter than the magic is judged by the bytes it has.
  const bool read = files.read_at(handle, 0, first, sizeof first, &done) == dos::kOk;
  (void)files.close(handle);  // only read
  return read && !journal::JournalFiles::begins_as_journal(first, done);
}

// A short read counts as not held, so a write that reaches past the file's present end is still
// pending.
bool file_holds(Files& files, int handle, std::uint32_t offset, const std::string& bytes) {
  std::string there(bytes.size(), '\0');
  std::uint32_t done = 0;
  return files.read_at(handle, offset, there.data(), static_cast<std::uint32_t>(there.size()), &done) == dos::kOk &&
         done == there.size() && there == bytes;
}

// Whether the chain was written against the file as it stands (open at `handle`).
bool belongs(Files& files, int handle, const std::string& path, const std::vector<journal::Record>& chain) {
  return journal::match_chain(chain, path, files, handle) == journal::Match::kFits;
}

}  // namespace

journal::Extents journal_writes(std::string_view journal) {
  return journal::chain_result(journal::decode_records(journal));
}

JournalNote journal_note(Files& files, int handle, const std::string& path) {
  JournalNote note;
  const std::vector<journal::Record> chain = journal::decode_records(read_journal(files, path));
  // The mode comes from the last record of the chain, and stays "" when that record carries no
  // stamp.
  if (!chain.empty() && chain.back().stamped) note.mode = journal::commit_mode_name(chain.back().stamp.mode);
  note.foreign = !chain.empty() && !belongs(files, handle, path, chain);
  note.no_journal = no_journal_there(files, path);
  // The store keeps each chain under the first number free: the kept ones
  // run from the first on.
  for (int n = 1;; ++n) {
    std::string kept_path = journal::JournalFiles::kept_journal_path(path, n);
    bool kept = false;
    // An error from exists ends the search as a missing name does, since the loop has no other
    // bound.
    if (files.exists(kept_path, &kept) != dos::kOk || !kept) break;
    note.kept.push_back(std::move(kept_path));
  }
  return note;
}

std::string kept_aside_news(const std::vector<std::string>& kept) {
  if (kept.empty()) return "";
  if (kept.size() == 1) return "a journal that did not belong to the file was kept aside in " + kept.front();
  return std::to_string(kept.size()) + " journals that did not belong to the file were kept aside, in " + kept.front() +
         " to " + kept.back();
}

journal::Extents pending_journal_writes(Files& files, int handle, const std::string& path) {
  const std::vector<journal::Record> chain = journal::decode_records(read_journal(files, path));
  if (chain.empty() || !belongs(files, handle, path, chain)) return {};
  journal::Extents writes = journal::chain_result(chain);
  // One extent that the file lacks brings back the whole set. Laying the others over bytes that
  // are already equal changes nothing.
  for (const auto& [offset, bytes] : writes) {
    if (!file_holds(files, handle, offset, bytes)) return writes;
  }
  return {};
}

// Copies the part of each write that falls inside the buffer. With a write of 50 bytes at 100 and
// a buffer of 100 bytes from 120, `from` is 120 and `to` is 150: 30 bytes go to the buffer's
// start, taken from the write's byte 20 on.
void lay_over(const journal::Extents& writes, std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count) {
  std::uint64_t end = offset + count;
  // Finds the first write that begins after `offset`; the step back then takes in the one before
  // it, which may reach into the buffer. One step is enough as long as extents do not overlap. The
  // clamp keeps a larger offset from wrapping in the 32-bit cast.
  auto it = writes.upper_bound(static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, UINT32_MAX)));
  if (it != writes.begin()) --it;
  for (; it != writes.end() && it->first < end; ++it) {
    std::uint64_t from = std::max<std::uint64_t>(it->first, offset);
    std::uint64_t to = std::min<std::uint64_t>(it->first + it->second.size(), end);
    // The write stepped back to may end before the buffer begins. Without this test `to - from`
    // would wrap to a huge length.
    if (from < to) std::memcpy(buffer + (from - offset), it->second.data() + (from - it->first), to - from);
  }
}

std::uint64_t writes_end(const journal::Extents& writes) {
  return writes.empty() ? 0 : writes.rbegin()->first + writes.rbegin()->second.size();
}

int JournalOverlayFiles::open(std::string_view path, int mode, int* handle) {
  // The low two bits of a DOS open mode are the access; the sharing bits above them pass through
  // to the inner open.
  if ((mode & 3) != dos::kReadOnly) return dos::kAccessDenied;
  int e = inner_.open(path, mode, handle);
  if (e == dos::kOk) {
    Opened& o = opened_[*handle];
    o.path = std::string(path);
    // Taken before the caller holds any lock through this handle; lock() takes the writes afresh
    // once the header region is held.
    o.writes = pending_journal_writes(inner_, *handle, o.path);
  }
  return e;
}

int JournalOverlayFiles::close(int handle) {
  // Forgotten before the close, so that a handle number given out again does not find the old
  // file's writes.
  opened_.erase(handle);
  return inner_.close(handle);
}

int JournalOverlayFiles::lock(int handle, std::uint32_t offset, std::uint32_t length) {
  int e = inner_.lock(handle, offset, length);
  auto it = opened_.find(handle);
  // The journal is read after the lock is granted, when a writer that honours the lock cannot be
  // changing it. A lock elsewhere, or one shorter than the header region, leaves the writes as
  // they were.
  if (e == dos::kOk && offset == 0 && length >= kHeaderRegion && it != opened_.end()) {
    it->second.writes = pending_journal_writes(inner_, handle, it->second.path);
  }
  return e;
}

int JournalOverlayFiles::size(int handle, std::uint32_t* bytes) {
  int e = inner_.size(handle, bytes);
  auto it = opened_.find(handle);
  if (e == dos::kOk && it != opened_.end()) {
    *bytes = static_cast<std::uint32_t>(std::max<std::uint64_t>(*bytes, writes_end(it->second.writes)));
  }
  return e;
}

int JournalOverlayFiles::read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count,
                                 std::uint32_t* done) {
  auto it = opened_.find(handle);
  if (it == opened_.end() || it->second.writes.empty()) return inner_.read_at(handle, offset, buffer, count, done);
  std::uint32_t size = 0;
  if (int e = this->size(handle, &size)) return e;
  // Clips to the size with the journal applied: at size 1200, a read of 200 bytes from 1100 gives
  // 100. Testing the offset first keeps the subtraction from wrapping, and a read at or past the
  // end succeeds with 0 bytes.
  std::uint32_t want = offset >= size ? 0 : std::min(count, size - offset);
  auto* out = static_cast<std::uint8_t*>(buffer);
  // The inner read stops at the end of the file on disk. Bytes between that end and a write
  // further on must read as zeros, not as what the caller's buffer held before, so a short `got`
  // is no error.
  std::fill(out, out + want, std::uint8_t{0});
  std::uint32_t got = 0;
  if (int e = inner_.read_at(handle, offset, buffer, want, &got)) return e;
  lay_over(it->second.writes, offset, out, want);
  *done = want;
  return dos::kOk;
}

int JournalOverlayFiles::seek(int handle, std::int64_t offset, int origin, std::uint32_t* position) {
  int e = inner_.seek(handle, offset, origin, position);
  auto it = opened_.find(handle);
  if (e == dos::kOk && it != opened_.end()) it->second.position = *position;
  return e;
}

int JournalOverlayFiles::read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) {
  auto it = opened_.find(handle);
  if (it == opened_.end()) return inner_.read(handle, buffer, count, done);
  // Goes through read_at so that sequential reads see the writes too, from the position kept here,
  // which may run past the end of the file on disk.
  int e = read_at(handle, it->second.position, buffer, count, done);
  if (e == dos::kOk) {
    it->second.position += *done;
    std::uint32_t ignored = 0;
    // The overlay keeps the position itself; the inner one only follows it.
    (void)inner_.seek(handle, it->second.position, 0, &ignored);
  }
  return e;
}

}  // namespace dbv::tools
