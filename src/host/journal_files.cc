#include "host/journal_files.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace dbv::host {

namespace {
constexpr char kMagic[8] = {'D', 'B', 'V', 'J', 'R', 'N', 'L', '1'};
constexpr std::uint32_t kJournalHeader = 24;
constexpr std::uint32_t kMaxJournalBody = 1u << 26;  // far beyond any one operation
constexpr std::uint32_t kHeaderRegionStart = 0;

std::uint64_t fnv1a(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
void put64(std::string& s, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t get64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(get32(p)) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}
}  // namespace

std::string encode_journal(const Extents& extents) {
  std::string body;
  for (const auto& [offset, bytes] : extents) {
    put32(body, offset);
    put32(body, static_cast<std::uint32_t>(bytes.size()));
    body += bytes;
  }
  std::string record(kMagic, sizeof kMagic);
  put32(record, static_cast<std::uint32_t>(body.size()));
  put32(record, static_cast<std::uint32_t>(extents.size()));
  put64(record, fnv1a(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
  return record + body;
}

bool decode_journal(std::string_view record, Extents* extents) {
  extents->clear();
  const auto* p = reinterpret_cast<const std::uint8_t*>(record.data());
  if (record.size() < kJournalHeader || std::memcmp(p, kMagic, sizeof kMagic) != 0) return false;
  std::uint32_t length = get32(p + 8);
  std::uint32_t count = get32(p + 12);
  if (record.size() - kJournalHeader < length) return false;
  const std::uint8_t* body = p + kJournalHeader;
  if (fnv1a(body, length) != get64(p + 16)) return false;
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (length - at < 8) return false;
    std::uint32_t offset = get32(body + at);
    std::uint32_t n = get32(body + at + 4);
    at += 8;
    if (length - at < n) return false;
    extents->emplace(offset, std::string(reinterpret_cast<const char*>(body + at), n));
    at += n;
  }
  return at == length;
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
  if (e == 0) opened_[*handle] = Opened{std::string(path), true, 0};
  return e;
}

int JournalFiles::open(std::string_view path, int mode, int* handle) {
  int e = inner_.open(path, mode, handle);
  if (e != 0) return e;
  bool writable = (mode & 0x03) != dos::kReadOnly;
  opened_[*handle] = Opened{std::string(path), writable, 0};
  if (writable && (mode & 0x70) == dos::kDenyAll) recover(*handle);
  return 0;
}

int JournalFiles::close(int handle) {
  if (armed_handle_ == handle) armed_handle_ = 0;
  if (op_handle_ == handle) {
    op_handle_ = 0;
    held_.clear();
  }
  auto it = opened_.find(handle);
  if (it != opened_.end()) {
    if (it->second.journal != 0) inner_.close(it->second.journal);
    opened_.erase(it);
  }
  return inner_.close(handle);
}

int JournalFiles::lock(int handle, std::uint32_t offset, std::uint32_t length) {
  int e = inner_.lock(handle, offset, length);
  // Whoever takes the header lock first heals what a crashed writer left.
  if ((e == dos::kOk || e == dos::kInvalidFunction) && offset == kHeaderRegionStart) recover(handle);
  return e;
}

int JournalFiles::commit(int handle) {
  if (handle == op_handle_) {
    op_commit_ = true;
    return dos::kOk;
  }
  return inner_.commit(handle);
}

int JournalFiles::read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) {
  if (handle != op_handle_) return inner_.read(handle, buffer, count, done);
  return read_at(handle, op_position_, buffer, count, done);
}

int JournalFiles::write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  start_holding(handle);
  if (handle != op_handle_) return inner_.write(handle, buffer, count, done);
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
  if (handle != op_handle_) return inner_.write_at(handle, offset, buffer, count, done);
  *done = 0;
  if (static_cast<std::uint64_t>(offset) + count > 0xFFFFFFFFull) return dos::kAccessDenied;
  hold(offset, static_cast<const std::uint8_t*>(buffer), count);
  *done = count;
  op_position_ = offset + count;
  return dos::kOk;
}

int JournalFiles::write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count,
                            const void* b, std::uint32_t b_count, std::uint32_t* done) {
  start_holding(handle);
  if (handle != op_handle_) return inner_.write2_at(handle, offset, a, a_count, b, b_count, done);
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
    for (const auto& [handle, opened] : opened_) {
      if (opened.journal != 0) inner_.commit(opened.journal);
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
  inner_.seek(handle, 0, dos::kFromCurrent, &op_position_);
  op_handle_ = handle;
  op_commit_ = false;
  held_.clear();
}

void JournalFiles::hold(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count) {
  if (count == 0) return;
  std::uint32_t start = offset;
  std::uint32_t end = offset + count;
  auto first = held_.upper_bound(offset);
  if (first != held_.begin() && std::prev(first)->first + std::prev(first)->second.size() >= offset) --first;
  auto last = first;
  for (; last != held_.end() && last->first <= end; ++last) {
    start = std::min(start, last->first);
    end = std::max(end, static_cast<std::uint32_t>(last->first + last->second.size()));
  }
  std::string merged(end - start, '\0');
  for (auto it = first; it != last; ++it) {
    std::memcpy(merged.data() + (it->first - start), it->second.data(), it->second.size());
  }
  std::memcpy(merged.data() + (offset - start), bytes, count);
  held_.erase(first, last);
  held_.emplace(start, std::move(merged));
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
  inner_.exists(path, &found);
  int j = 0;
  if (!found) {
    // Created, then opened like the file itself: every process that shares the
    // file shares its journal.
    if (!create || inner_.create(path, &j) != 0) return 0;
    inner_.close(j);
  }
  if (inner_.open(path, dos::kReadWrite | dos::kDenyNone, &j) != 0) return 0;
  o.journal = j;
  return j;
}

void JournalFiles::invalidate(int journal, bool durable) {
  const std::uint8_t zeros[sizeof kMagic] = {};
  std::uint32_t done = 0;
  inner_.write_at(journal, 0, zeros, sizeof zeros, &done);
  if (durable) inner_.commit(journal);
}

bool JournalFiles::apply(int handle, const Extents& extents) {
  for (const auto& [offset, bytes] : extents) {
    std::uint32_t done = 0;
    auto n = static_cast<std::uint32_t>(bytes.size());
    if (inner_.write_at(handle, offset, bytes.data(), n, &done) != 0 || done != n) return false;
  }
  return true;
}

bool JournalFiles::end_operation(bool durable) {
  armed_handle_ = 0;
  if (op_handle_ == 0) return true;
  int handle = op_handle_;
  op_handle_ = 0;
  Extents extents = std::move(held_);
  held_.clear();
  std::uint32_t position = 0;
  inner_.seek(handle, op_position_, dos::kFromStart, &position);
  bool commit = durable && op_commit_;
  if (extents.empty()) return !commit || inner_.commit(handle) == 0;

  Extents before;  // what the operation overwrites, to put back
  for (const auto& [offset, bytes] : extents) {
    std::string old(bytes.size(), '\0');
    std::uint32_t got = 0;
    if (offset < op_base_size_) {
      auto n = std::min(static_cast<std::uint32_t>(old.size()), op_base_size_ - offset);
      inner_.read_at(handle, offset, old.data(), n, &got);
    }
    old.resize(got);
    before.emplace(offset, std::move(old));
  }
  std::string record = encode_journal(extents);

  int journal = journal_handle(handle, true);
  if (journal == 0) return false;
  std::uint32_t done = 0;
  auto record_size = static_cast<std::uint32_t>(record.size());
  if (inner_.write_at(journal, 0, record.data(), record_size, &done) != 0 || done != record_size ||
      (commit && inner_.commit(journal) != 0)) {
    invalidate(journal, commit);
    return false;
  }
  if (apply(handle, extents) && (!commit || inner_.commit(handle) == 0)) {
    invalidate(journal, false);  // a complete journal applied twice does no harm
    return true;
  }
  // Put the file back as it was; when even that fails the journal stays live
  // and the next open completes the operation instead.
  std::uint32_t grown = 0;
  if (apply(handle, before) && inner_.write_at(handle, op_base_size_, nullptr, 0, &grown) == 0 &&
      (!commit || inner_.commit(handle) == 0)) {
    invalidate(journal, true);
  }
  return false;
}

void JournalFiles::abandon_operation() {
  armed_handle_ = 0;
  if (op_handle_ == 0) return;
  std::uint32_t position = 0;
  inner_.seek(op_handle_, op_position_, dos::kFromStart, &position);
  op_handle_ = 0;
  held_.clear();
}

void JournalFiles::recover(int handle) {
  int journal = journal_handle(handle, false);
  if (journal == 0) return;
  std::uint8_t header[kJournalHeader];
  std::uint32_t done = 0;
  if (inner_.read_at(journal, 0, header, kJournalHeader, &done) != 0 || done != kJournalHeader ||
      std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    return;
  }
  std::uint32_t length = get32(header + 8);
  std::string record(length <= kMaxJournalBody ? kJournalHeader + length : 0, '\0');
  Extents extents;
  bool complete = !record.empty() && inner_.read_at(journal, 0, record.data(), kJournalHeader + length, &done) == 0 &&
                  decode_journal(record.substr(0, done), &extents);
  // A torn journal was never applied: the file is as it was before.
  if (complete && (!apply(handle, extents) || inner_.commit(handle) != 0)) return;
  invalidate(journal, true);
}

}  // namespace dbv::host
