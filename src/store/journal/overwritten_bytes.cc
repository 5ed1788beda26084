/*
 * Holds in memory the bytes a file has where an operation's runs will overwrite it. A save must
 * come first: it reads them into one buffer, joining nearby runs into a single read, and the other
 * methods answer from that buffer through the positions it recorded.
 */
#include "store/journal/overwritten_bytes.h"

#include <algorithm>
#include <cstring>

namespace dbv::journal {

bool OverwrittenBytes::save(Files& files, int handle, const Extents& runs, std::uint32_t size) {
  runs_.clear();
  spans_.clear();
  std::size_t total = 0;
  for (const auto& [offset, bytes] : runs) {
    if (offset >= size) continue;
    const auto n = std::min(static_cast<std::uint32_t>(bytes.size()), size - offset);
    // Runs come in file order without overlap, so the subtraction cannot wrap. The bytes of a
    // small gap get room in the buffer too: runs at 100 (20 bytes) and 130 (10 bytes), if joined,
    // make one span of 40, the second run at 30 within it.
    if (spans_.empty() || offset - (spans_.back().start + spans_.back().count) > joined_gap_) {
      spans_.push_back({offset, 0, total, true});
    }
    SavedSpan& span = spans_.back();
    const std::size_t at = span.at + (offset - span.start);
    runs_.push_back({offset, n, at});
    total = at + n;
    span.count = offset + n - span.start;
  }
  if (saved_.size() < total) saved_.resize(std::max(total, 2 * saved_.size()));
  for (SavedSpan& span : spans_) {
    std::uint32_t got = 0;
    if (files.read_at(handle, span.start, saved_.data() + span.at, span.count, &got) == dos::kOk && got == span.count) {
      continue;
    }
    // The bytes between the runs may be what could not be read: the runs alone, then.
    span.whole = false;
    // With `whole` false, copy passes this span over, since its gap bytes were never read.
    for (const SavedRun& run : runs_) {
      if (run.offset < span.start || run.offset >= span.start + span.count) continue;
      if (files.read_at(handle, run.offset, saved_.data() + run.at, run.count, &got) != dos::kOk || got != run.count) {
        return false;
      }
    }
  }
  return true;
}

bool OverwrittenBytes::copy(std::uint32_t offset, std::uint32_t count, std::uint8_t* out) const {
  for (const SavedSpan& span : spans_) {
    // The sums are 64-bit so that a range ending near 4 GiB does not wrap.
    if (span.whole && offset >= span.start && offset + std::uint64_t{count} <= span.start + std::uint64_t{span.count}) {
      std::memcpy(out, saved_.data() + span.at + (offset - span.start), count);
      return true;
    }
  }
  return false;
}

void OverwrittenBytes::fingerprint(std::span<const Span> previous, std::vector<std::uint64_t>* pieces) const {
  pieces->clear();
  for (const SavedRun& run : runs_) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(saved_.data() + run.at);
    const std::uint32_t end = run.offset + run.count;
    // Runs were clipped to the file's size, so the pieces come out in for_each_piece's order and
    // number.
    for (std::uint32_t at = run.offset; at < end; at = piece_end(at, end)) {
      pieces->push_back(piece_fingerprint(bytes + (at - run.offset), at, piece_end(at, end), previous));
    }
  }
}

Extents OverwrittenBytes::runs() const {
  Extents before;
  for (const SavedRun& run : runs_) before.emplace(run.offset, saved_.substr(run.at, run.count));
  return before;
}

void OverwrittenBytes::shrink() {
  // Kept for the next operation only while it is of a common operation's size.
  constexpr std::size_t kKeptBuffer = 1u << 20;
  // Swapping frees the storage, which clear() need not do; the recorded positions are then stale
  // until the next save.
  if (saved_.size() > kKeptBuffer) std::string().swap(saved_);
}

}  // namespace dbv::journal
