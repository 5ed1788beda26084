#include "host/read_cache.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace dbv::host {

namespace {
// The runs the hand weighs against one another for each one that goes.
constexpr int kCandidates = 16;
}  // namespace

// REQUIRES: `unit` is not bound.
void ReadCache::bind(std::uint32_t unit, std::uint32_t slot) {
  if (2 * (held_ + 1) > table_.size()) rehash(std::max<std::size_t>(16, 2 * table_.size()));
  const std::size_t mask = table_.size() - 1;
  std::size_t i = home(unit);
  while (table_[i].key != 0) i = (i + 1) & mask;
  table_[i] = {unit + 1, slot};
  ++held_;
}

// REQUIRES: `unit` is bound.
void ReadCache::unbind(std::uint32_t unit) {
  const std::size_t mask = table_.size() - 1;
  std::size_t i = home(unit);
  while (table_[i].key != unit + 1) i = (i + 1) & mask;
  // Moves back each later entry of the run that the hole would hide from a
  // lookup starting at its home.
  for (std::size_t j = (i + 1) & mask; table_[j].key != 0; j = (j + 1) & mask) {
    if (((j - home(table_[j].key - 1)) & mask) >= ((j - i) & mask)) {
      table_[i] = table_[j];
      i = j;
    }
  }
  table_[i] = Entry{};
  --held_;
}

void ReadCache::drop(Slot& slot) {
  unbind(slot.unit);
  bytes_ -= slot.hi - slot.lo;
  slot.lo = slot.hi = 0;
  slot.referenced = false;
  slot.bytes.reset();
  free_.push_back(static_cast<std::uint32_t>(&slot - slots_.data()));
}

bool ReadCache::room_for(std::uint64_t n, std::uint32_t runs) const {
  return bytes_ + n <= max_bytes_ && free_.size() + (max_runs_ - slots_.size()) >= runs;
}

// The new index is made before the old one is let go: should it not be had,
// the cache stays as it was.
void ReadCache::rehash(std::size_t entries) {
  std::vector<Entry> old(entries, Entry{});
  old.swap(table_);
  shift_ = 32 - std::countr_zero(table_.size());
  held_ = 0;
  for (const Entry& e : old) {
    if (e.key != 0) bind(e.key - 1, e.slot);
  }
}

void ReadCache::presize() {
  slots_.reserve(max_runs_);
  const std::size_t entries = std::bit_ceil(2 * std::size_t{max_runs_});
  if (table_.size() < entries) rehash(entries);
  presized_ = true;
}

bool ReadCache::make_room(std::uint64_t n, std::uint32_t slots, const Slot* pinned, std::uint32_t admit) {
  if (n > max_bytes_) return false;
  while (!room_for(n, slots)) {
    Slot* victim = nullptr;
    std::uint32_t best = 0;
    const auto count = static_cast<std::uint32_t>(slots_.size());
    for (std::uint32_t seen = 0, looked = 0; seen < kCandidates && looked < count; ++looked) {
      Slot& s = slots_[hand_];
      hand_ = (hand_ + 1) % count;
      if (s.hi == 0 || &s == pinned || s.call == call_) continue;
      // A run read since the hand last passed is passed over this time: what
      // is read again and again (the tree's nodes) stays, however large. Its
      // weight stays what its size made it, so that a read let in later is
      // weighed against the others by size alone.
      if (s.referenced) {
        s.referenced = false;
        continue;
      }
      ++seen;
      if (victim == nullptr || s.weight > best) {
        victim = &s;
        best = s.weight;
      }
    }
    if (victim == nullptr || best < admit) return false;
    drop_joined(*victim, pinned);
  }
  return true;
}

// The runs of one read lie in units one after the other, each touching the
// next, all of one weight: once one of them goes the others serve no read of
// it, so they go with it.
void ReadCache::drop_joined(Slot& victim, const Slot* pinned) {
  const std::uint32_t unit = victim.unit;
  const std::uint16_t weight = victim.weight;
  const bool to_end = victim.hi == kUnit;
  const bool from_start = victim.lo == 0;
  drop(victim);
  auto joined = [&](std::uint32_t u, bool forward) -> Slot* {
    Slot* s = find(u);
    if (s == nullptr || s == pinned || s->call == call_ || s->weight != weight) return nullptr;
    return (forward ? s->lo == 0 : s->hi == kUnit) ? s : nullptr;
  };
  for (std::uint32_t u = unit + 1; to_end && u != 0; ++u) {
    Slot* s = joined(u, true);
    if (s == nullptr) break;
    const bool on = s->hi == kUnit;
    drop(*s);
    if (!on) break;
  }
  for (std::uint32_t u = unit; from_start && u-- != 0;) {
    Slot* s = joined(u, false);
    if (s == nullptr) break;
    const bool on = s->lo == 0;
    drop(*s);
    if (!on) break;
  }
}

bool ReadCache::admit(std::uint32_t offset, std::uint32_t count, std::uint32_t weight, bool again) {
  const std::uint32_t units = (offset + count - 1) / kUnit - offset / kUnit + 1;
  if (room_for(count, units)) return true;
  if (!presized_) presize();
  if (make_room(count, units, nullptr, std::min(weight, kUnweighed))) return true;
  if (!again) return false;
  if (turned_away_.empty()) turned_away_.assign(kTurnedAway, 0);
  std::uint32_t& seen = turned_away_[(offset * 0x9E3779B9u) >> (32 - std::countr_zero(kTurnedAway))];
  if (seen == offset + 1) {
    seen = 0;
    return make_room(count, units, nullptr);
  }
  seen = offset + 1;
  return false;
}

bool ReadCache::keep_run(std::uint32_t unit, std::uint32_t lo, std::uint32_t hi, const std::uint8_t* bytes,
                         bool written, std::uint32_t weight) {
  weight = std::min(weight, kUnweighed);
  // Before any slot is looked up: sizing the slots moves them.
  if (!presized_ && !room_for(hi - lo, 1)) presize();
  Slot* s = find(unit);
  if (s != nullptr && (hi < s->lo || lo > s->hi)) {
    drop(*s);  // apart from the run kept: the newer bytes take its place
    s = nullptr;
  }
  if (s == nullptr) {
    if (!make_room(hi - lo, 1, nullptr)) return false;
    // What may not be had is had first: the bytes, the slot, room in the index.
    auto run = std::make_unique_for_overwrite<std::uint8_t[]>(hi - lo);
    if (free_.empty()) slots_.emplace_back();
    if (2 * (held_ + 1) > table_.size()) rehash(std::max<std::size_t>(16, 2 * table_.size()));
    std::uint32_t at;
    if (!free_.empty()) {
      at = free_.back();
      free_.pop_back();
    } else {
      at = static_cast<std::uint32_t>(slots_.size() - 1);
    }
    bind(unit, at);
    s = &slots_[at];
    s->unit = unit;
    s->lo = static_cast<std::uint16_t>(lo);
    s->hi = static_cast<std::uint16_t>(hi);
    s->referenced = !written;
    s->call = call_;
    s->weight = static_cast<std::uint16_t>(weight);
    s->bytes = std::move(run);
    bytes_ += hi - lo;
    std::memcpy(s->bytes.get(), bytes, hi - lo);
    return true;
  }
  const std::uint32_t new_lo = std::min<std::uint32_t>(lo, s->lo);
  const std::uint32_t new_hi = std::max<std::uint32_t>(hi, s->hi);
  if (new_lo != s->lo || new_hi != s->hi) {
    const std::uint32_t grows = (new_hi - new_lo) - (s->hi - s->lo);
    if (!make_room(grows, 0, s)) return false;
    auto joined = std::make_unique_for_overwrite<std::uint8_t[]>(new_hi - new_lo);
    std::memcpy(joined.get() + (s->lo - new_lo), s->bytes.get(), s->hi - s->lo);
    s->bytes = std::move(joined);
    s->lo = static_cast<std::uint16_t>(new_lo);
    s->hi = static_cast<std::uint16_t>(new_hi);
    s->call = call_;
    bytes_ += grows;
  }
  std::memcpy(s->bytes.get() + (lo - s->lo), bytes, hi - lo);
  s->referenced = s->referenced || !written;
  s->weight = static_cast<std::uint16_t>(std::min<std::uint32_t>(s->weight, weight));
  return true;
}

void ReadCache::keep(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count, bool written,
                     std::uint32_t weight, const Span* around) {
  const std::uint64_t end = std::uint64_t{offset} + count;
  for (std::uint64_t at = offset; at < end;) {
    const auto unit = static_cast<std::uint32_t>(at / kUnit);
    const std::uint64_t start = std::uint64_t{unit} * kUnit;
    const std::uint64_t upto = std::min<std::uint64_t>(end, start + kUnit);
    std::uint32_t lo = static_cast<std::uint32_t>(at - start);
    std::uint32_t hi = static_cast<std::uint32_t>(upto - start);
    const std::uint8_t* from = bytes + (at - offset);
    // Bytes apart from the run the unit keeps would push it out (a unit holds
    // one run): where the fill brought the bytes between, both stay, joined.
    const Slot* s = around != nullptr ? find(unit) : nullptr;
    if (s != nullptr && (hi < s->lo || lo > s->hi)) {
      const std::uint32_t joined_lo = std::min<std::uint32_t>(lo, s->lo);
      const std::uint32_t joined_hi = std::max<std::uint32_t>(hi, s->hi);
      if (start + joined_lo >= around->start && start + joined_hi <= std::uint64_t{around->start} + around->got) {
        lo = joined_lo;
        hi = joined_hi;
        from = around->bytes.data() + (start + lo - around->start);
      }
    }
    keep_run(unit, lo, hi, from, written, weight);
    at = upto;
  }
}

void ReadCache::lighten(std::uint32_t offset, std::uint32_t count, std::uint32_t weight) {
  const std::uint64_t end = std::uint64_t{offset} + count;
  for (std::uint64_t unit = offset / kUnit; unit * kUnit < end; ++unit) {
    Slot* s = find(static_cast<std::uint32_t>(unit));
    if (s != nullptr && s->weight > weight) s->weight = static_cast<std::uint16_t>(weight);
  }
}

bool ReadCache::read_kept(std::uint32_t offset, std::uint8_t* out, std::uint32_t count) {
  const std::uint64_t end = std::uint64_t{offset} + count;
  for (std::uint64_t at = offset; at < end;) {
    const auto unit = static_cast<std::uint32_t>(at / kUnit);
    const std::uint64_t start = std::uint64_t{unit} * kUnit;
    const std::uint64_t upto = std::min<std::uint64_t>(end, start + kUnit);
    const Slot* s = find(unit);
    if (s == nullptr || at < start + s->lo || upto > start + s->hi) return false;
    at = upto;
  }
  for (std::uint64_t at = offset; at < end;) {
    const auto unit = static_cast<std::uint32_t>(at / kUnit);
    const std::uint64_t start = std::uint64_t{unit} * kUnit;
    const std::uint64_t upto = std::min<std::uint64_t>(end, start + kUnit);
    Slot* s = find(unit);
    std::memcpy(out + (at - offset), s->bytes.get() + (at - start - s->lo), upto - at);
    s->referenced = true;
    at = upto;
  }
  return true;
}

bool ReadCache::read(std::uint32_t offset, std::uint8_t* out, std::uint32_t count) {
  const std::uint32_t weight = weigh_read(offset, count);
  const std::uint32_t within = offset % kUnit;
  if (within + std::uint64_t{count} <= kUnit) {  // most small reads lie in one unit
    Slot* s = find(offset / kUnit);
    if (s != nullptr && within >= s->lo && within + count <= s->hi) {
      std::memcpy(out, s->bytes.get() + (within - s->lo), count);
      s->referenced = true;
      return true;
    }
  } else if (read_kept(offset, out, count)) {
    return true;
  }
  const Span* span = span_with(offset, count);
  if (span == nullptr) return false;
  std::memcpy(out, span->bytes.data() + (offset - span->start), count);
  ++call_;
  // The small read before it, deferred by the fill, is kept with it.
  const std::uint32_t from = std::max(read_from_, span->start);
  try {
    if (!read_starts_ && (!partial_ || admit(from, offset + count - from, weight, true))) {
      keep(from, span->bytes.data() + (from - span->start), offset + count - from, false, weight, span);
    }
  } catch (const std::bad_alloc&) {
    clear();
  }
  return true;
}

const ReadCache::Span* ReadCache::span_with(std::uint32_t offset, std::uint32_t count) const {
  for (int k = 0; k < kSpans; ++k) {
    const Span& span = spans_[(newest_ + kSpans - k) % kSpans];
    if (span.got != 0 && offset >= span.start &&
        std::uint64_t{offset} + count <= std::uint64_t{span.start} + span.got) {
      return &span;
    }
  }
  return nullptr;
}

void ReadCache::fill(std::uint32_t start, const std::uint8_t* bytes, std::uint32_t got, std::uint32_t offset,
                     std::uint32_t count) {
  try {
    take(start, bytes, got, offset, count);
  } catch (const std::bad_alloc&) {
    clear();
  }
}

void ReadCache::take(std::uint32_t start, const std::uint8_t* bytes, std::uint32_t got, std::uint32_t offset,
                     std::uint32_t count) {
  ++call_;
  Span& span = spans_[newest_];
  const bool spanned = bytes == span.bytes.data();
  if (spanned) {
    span.start = start;
    span.got = got;
  }
  const std::uint64_t lo = std::max(offset, start);
  const std::uint64_t hi = std::min<std::uint64_t>(std::uint64_t{offset} + count, std::uint64_t{start} + got);
  if (!partial_ || room_for(got, (got + kUnit - 1) / kUnit)) {
    keep(start, bytes, got, false, kUnweighed);
    if (!read_starts_ && lo < hi) {
      lighten(static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi - lo), read_weight_);
    }
    return;
  }
  // Full: only what was asked for, as far as the file had it; a small read
  // that may start a longer one weighs as nothing asked for until that comes.
  const std::uint32_t weight = read_starts_ ? kUnweighed : read_weight_;
  if (lo >= hi) return;
  // The small read this one follows is kept with it, from the fill that
  // brought it; a prefix alone is let in only over what nobody asked for: its
  // bytes follow, and are weighed with it.
  const Span* before =
      !read_starts_ && read_from_ < lo ? span_with(read_from_, static_cast<std::uint32_t>(lo) - read_from_) : nullptr;
  const std::uint64_t from = before != nullptr ? read_from_ : lo;
  if (!admit(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(hi - from), weight, !read_starts_)) return;
  if (before != nullptr) {
    keep(read_from_, before->bytes.data() + (read_from_ - before->start), static_cast<std::uint32_t>(lo) - read_from_,
         false, weight, before);
  }
  keep(static_cast<std::uint32_t>(lo), bytes + (lo - start), static_cast<std::uint32_t>(hi - lo), false, weight,
       spanned ? &span : nullptr);
}

void ReadCache::write(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count, bool keep_bytes,
                      std::uint32_t request) {
  // The file holds the bytes already: a cache that cannot follow them keeps nothing.
  try {
    follow(offset, bytes, count, keep_bytes, request);
  } catch (const std::bad_alloc&) {
    clear();
  }
}

void ReadCache::follow(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count, bool keep_bytes,
                       std::uint32_t request) {
  if (count == 0) return;
  chain_end_ = UINT64_MAX;
  const std::uint64_t end = std::uint64_t{offset} + count;
  for (Span& span : spans_) span.got = 0;  // they serve the reads between two writes
  const std::uint32_t weight = request != 0 ? request : count;
  if (held_ == 0 && !keep_bytes) return;
  ++call_;
  for (std::uint64_t unit = offset / kUnit; unit * kUnit < end; ++unit) {
    const std::uint64_t start = unit * kUnit;
    const auto lo = static_cast<std::uint32_t>(std::max<std::uint64_t>(offset, start) - start);
    const auto hi = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, start + kUnit) - start);
    const std::uint8_t* from = bytes + (start + lo - offset);
    const auto index = static_cast<std::uint32_t>(unit);
    Slot* s = find(index);
    if (!keep_bytes) {
      if (s == nullptr || hi < s->lo) continue;
      if (lo > s->hi) {
        drop(*s);  // the write leaves a gap the run never saw
        continue;
      }
    }
    // Kept, or else no byte the write changed stays behind.
    if (!keep_run(index, lo, hi, from, true, weight) && (s = find(index)) != nullptr) drop(*s);
  }
}

void ReadCache::clear() noexcept {
  std::vector<Slot>().swap(slots_);
  std::vector<Entry>().swap(table_);
  held_ = 0;
  bytes_ = 0;
  presized_ = false;
  free_.clear();
  hand_ = 0;
  for (Span& span : spans_) span.got = 0;
  chain_end_ = UINT64_MAX;
}

std::uint8_t* ReadCache::scratch(std::uint32_t n) {
  newest_ = (newest_ + 1) % kSpans;
  Span& span = spans_[newest_];
  span.got = 0;
  if (span.bytes.size() < n) span.bytes.resize(n);
  return span.bytes.data();
}

}  // namespace dbv::host
