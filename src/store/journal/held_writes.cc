/*
 * Keeps an operation's writes as runs of bytes ordered by file offset, and builds each read from
 * three layers: the file's own bytes, zeros beyond them, then the held runs on top. Reads and
 * seeks from the end take the file's length from the runs, so they follow every write at once.
 * Reads, writes and seeks share one position, which moves only when they succeed.
 */
#include "store/journal/held_writes.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace dbv::journal {

void HeldWrites::start(std::uint32_t base_size, std::uint32_t position) {
  base_size_ = base_size;
  position_ = position;
  spare_.keep_all(held_);
}

std::uint32_t HeldWrites::size() const {
  if (held_.empty()) return base_size_;
  // Taking the last run's end as the furthest relies on the runs not overlapping.
  const auto& last = *held_.rbegin();
  return std::max(base_size_, static_cast<std::uint32_t>(last.first + last.second.size()));
}

int HeldWrites::seek(std::int64_t offset, int origin, std::uint32_t* position) {
  // Summed in 64 bits, so a target below zero or past 32 bits is seen before it is narrowed.
  std::int64_t base = origin == dos::kFromCurrent ? position_ : origin == dos::kFromEnd ? size() : 0;
  std::int64_t target = base + offset;
  if (target < 0 || target > 0xFFFFFFFFll) return dos::kInvalidFunction;
  position_ = static_cast<std::uint32_t>(target);
  *position = position_;
  return dos::kOk;
}

int HeldWrites::read_at(Files& files, int handle, std::uint32_t offset, void* buffer, std::uint32_t count,
                        std::uint32_t* done) {
  *done = 0;
  std::uint32_t end_of_file = size();
  // Compared by subtraction, as offset + count could wrap. With a 10-byte file and 3 bytes held at
  // 14, a read of 100 at 0 gives 17: 10 from the file, 4 zeros, 3 held.
  std::uint32_t n = offset >= end_of_file ? 0 : std::min(count, end_of_file - offset);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t got = 0;
  if (n != 0 && offset < base_size_) {
    const std::uint32_t want = std::min(n, base_size_ - offset);
    if (int e = files.read_at(handle, offset, out, want, &got)) return e;
    // The file holds these bytes: a read that stops before them is a fault,
    // not an end of file to be filled with zeros.
    if (got < want) return dos::kReadFault;
  }
  std::memset(out + got, 0, n - got);  // a gap the operation wrote past reads as zeros
  // The run before may start ahead of the offset and still reach into the range; if it ends
  // sooner, start < end fails and nothing is copied.
  auto it = held_.upper_bound(offset);
  if (it != held_.begin()) --it;
  for (; it != held_.end() && it->first < offset + n; ++it) {
    std::uint32_t start = std::max(it->first, offset);
    std::uint32_t end = std::min(static_cast<std::uint32_t>(it->first + it->second.size()), offset + n);
    if (start < end) std::memcpy(out + (start - offset), it->second.data() + (start - it->first), end - start);
  }
  *done = n;
  position_ = offset + n;
  return dos::kOk;
}

int HeldWrites::write_at(std::uint32_t offset, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  *done = 0;
  if (static_cast<std::uint64_t>(offset) + count > 0xFFFFFFFFull) return dos::kAccessDenied;
  overlay(held_, offset, static_cast<const std::uint8_t*>(buffer), count, &spare_);
  *done = count;
  position_ = offset + count;
  return dos::kOk;
}

int HeldWrites::write2_at(std::uint32_t offset, const void* a, std::uint32_t a_count, const void* b,
                          std::uint32_t b_count, std::uint32_t* done) {
  // Held as one run: one look-up among the held runs, not a second that
  // lengthens the first.
  if (std::uint64_t{offset} + a_count + b_count <= 0xFFFFFFFFull) {
    const std::uint32_t end = offset + a_count + b_count;
    auto next = held_.lower_bound(offset);
    // Strict on both sides: a run ending at 24 touches a write at 24, which must then be joined to
    // it by write_at.
    const bool alone = a_count + b_count != 0 && (next == held_.end() || next->first > end) &&
                       (next == held_.begin() || std::prev(next)->first + std::prev(next)->second.size() < offset);
    if (alone) {
      // Touching no held run (a node, as a rule): copied once, straight into a run of its own.
      Extents::node_type run = spare_.take(offset, static_cast<const std::uint8_t*>(a), a_count);
      run.mapped().append(static_cast<const char*>(b), b_count);
      held_.insert(next, std::move(run));
      *done = a_count + b_count;
      position_ = end;
      return dos::kOk;
    }
    joined_.assign(static_cast<const char*>(a), a_count);
    joined_.append(static_cast<const char*>(b), b_count);
    return write_at(offset, joined_.data(), a_count + b_count, done);
  }
  // Here the end passes 0xFFFFFFFF, so if the first part fits, the second is refused: the first
  // stays held and is counted, and the error is returned.
  std::uint32_t first = 0, second = 0;
  if (int e = write_at(offset, a, a_count, &first)) return e;
  int e = write_at(offset + a_count, b, b_count, &second);
  *done = first + second;
  return e;
}

Extents HeldWrites::take() {
  Extents runs = std::move(held_);
  // A moved-from map has unspecified contents; size() needs it empty.
  held_.clear();
  return runs;
}

}  // namespace dbv::journal
