#include "host/read_cache.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace dbv::host {

// REQUIRES: `page` is not bound.
void ReadCache::bind(std::uint32_t page, std::uint32_t slot) {
  if (2 * (held_ + 1) > table_.size()) {
    std::vector<Entry> old = std::move(table_);
    table_.assign(std::max<std::size_t>(16, 2 * old.size()), Entry{});
    shift_ = 32 - std::countr_zero(table_.size());
    held_ = 0;
    for (const Entry& e : old) {
      if (e.key != 0) bind(e.key - 1, e.slot);
    }
  }
  const std::size_t mask = table_.size() - 1;
  std::size_t i = home(page);
  while (table_[i].key != 0) i = (i + 1) & mask;
  table_[i] = {page + 1, slot};
  ++held_;
}

// REQUIRES: `page` is bound.
void ReadCache::unbind(std::uint32_t page) {
  const std::size_t mask = table_.size() - 1;
  std::size_t i = home(page);
  while (table_[i].key != page + 1) i = (i + 1) & mask;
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

// A slot for `page`, which is not cached: a free one, a new one below the
// cap, or the first the clock hand finds unread since its last pass.
ReadCache::Slot& ReadCache::take(std::uint32_t page) {
  std::uint32_t at;
  if (!free_.empty()) {
    at = free_.back();
    free_.pop_back();
  } else if (slots_.size() < max_pages_) {
    at = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back().bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kPage);
  } else {
    while (slots_[hand_].referenced) {
      slots_[hand_].referenced = false;
      hand_ = (hand_ + 1) % max_pages_;
    }
    at = hand_;
    hand_ = (hand_ + 1) % max_pages_;
    unbind(slots_[at].page);
  }
  bind(page, at);
  Slot& s = slots_[at];
  s.page = page;
  return s;
}

void ReadCache::drop(Slot& slot) {
  unbind(slot.page);
  slot.valid = 0;
  slot.referenced = false;
  free_.push_back(static_cast<std::uint32_t>(&slot - slots_.data()));
}

bool ReadCache::read(std::uint32_t offset, std::uint8_t* out, std::uint32_t count) {
  const std::uint32_t within = offset % kPage;
  if (within + std::uint64_t{count} <= kPage) {  // most reads lie in one page
    Slot* s = find(offset / kPage);
    if (s == nullptr || within + count > s->valid) return false;
    std::memcpy(out, s->bytes.get() + within, count);
    s->referenced = true;
    return true;
  }
  std::uint64_t end = std::uint64_t{offset} + count;
  for (std::uint64_t at = offset; at < end;) {
    auto page = static_cast<std::uint32_t>(at / kPage);
    std::uint64_t start = std::uint64_t{page} * kPage;
    Slot* s = find(page);
    std::uint64_t upto = std::min<std::uint64_t>(end, start + kPage);
    if (s == nullptr || start + s->valid < upto) return false;
    std::memcpy(out + (at - offset), s->bytes.get() + (at - start), upto - at);
    s->referenced = true;
    at = upto;
  }
  return true;
}

void ReadCache::fill(std::uint32_t start, const std::uint8_t* bytes, std::uint32_t got) {
  for (std::uint32_t at = 0; at < got; at += kPage) {
    std::uint32_t page = (start + at) / kPage;
    Slot* s = find(page);
    if (s == nullptr) s = &take(page);
    s->valid = std::min(kPage, got - at);
    s->referenced = true;
    std::memcpy(s->bytes.get(), bytes + at, s->valid);
  }
}

void ReadCache::write(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count,
                      std::int64_t old_end) {
  if (count == 0 || (held_ == 0 && old_end < 0)) return;
  const std::uint64_t end = std::uint64_t{offset} + count;
  const auto old = static_cast<std::uint64_t>(old_end);
  for (std::uint64_t page = offset / kPage; page * kPage < end; ++page) {
    const std::uint64_t start = page * kPage;
    const std::uint64_t lo = std::max<std::uint64_t>(offset, start);
    const std::uint64_t hi = std::min<std::uint64_t>(end, start + kPage);
    Slot* s = find(static_cast<std::uint32_t>(page));
    if (s == nullptr) {
      const bool whole = lo == start && hi == start + kPage;
      if (old_end < 0 || (!whole && start < old)) continue;  // bytes only the file has
      s = &take(static_cast<std::uint32_t>(page));
      s->valid = 0;
      s->referenced = false;
    }
    const std::uint64_t have = start + s->valid;
    if (lo > have) {
      if (old_end < 0 || have < old) {
        drop(*s);  // the write leaves a gap the page never saw
        continue;
      }
      std::memset(s->bytes.get() + s->valid, 0, lo - have);  // past the old end: the gap reads as zeros
    }
    std::memcpy(s->bytes.get() + (lo - start), bytes + (lo - offset), hi - lo);
    s->valid = std::max(s->valid, static_cast<std::uint32_t>(hi - start));
  }
}

void ReadCache::clear() {
  slots_.clear();
  slots_.shrink_to_fit();
  table_.clear();
  table_.shrink_to_fit();
  held_ = 0;
  free_.clear();
  hand_ = 0;
}

std::uint8_t* ReadCache::scratch(std::uint32_t n) {
  if (scratch_.size() < n) scratch_.resize(n);
  return scratch_.data();
}

}  // namespace dbv::host
