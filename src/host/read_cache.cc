#include "host/read_cache.h"

#include <algorithm>
#include <cstring>

namespace dbv::host {

ReadCache::Page* ReadCache::find(std::uint32_t start) {
  for (Page& p : pages_) {
    if (p.valid != 0 && p.start == start) return &p;
  }
  return nullptr;
}

bool ReadCache::read(std::uint32_t offset, std::uint8_t* out, std::uint32_t count) {
  std::uint64_t end = std::uint64_t{offset} + count;
  for (std::uint64_t at = offset; at < end;) {
    auto start = static_cast<std::uint32_t>(at / kPage * kPage);
    Page* p = find(start);
    std::uint64_t upto = std::min<std::uint64_t>(end, std::uint64_t{start} + kPage);
    if (p == nullptr || std::uint64_t{start} + p->valid < upto) return false;
    std::memcpy(out + (at - offset), p->bytes.data() + (at - start), upto - at);
    p->used = ++clock_;
    at = upto;
  }
  return true;
}

void ReadCache::fill(std::uint32_t start, const std::uint8_t* bytes, std::uint32_t got) {
  if (pages_.empty()) pages_.resize(kPages);
  for (std::uint32_t at = 0; at < got; at += kPage) {
    Page* p = find(start + at);
    if (p == nullptr) {
      p = &*std::min_element(pages_.begin(), pages_.end(), [](const Page& a, const Page& b) {
        return (a.valid == 0 ? 0 : a.used + 1) < (b.valid == 0 ? 0 : b.used + 1);
      });
    }
    p->start = start + at;
    p->valid = std::min(kPage, got - at);
    p->used = ++clock_;
    std::memcpy(p->bytes.data(), bytes + at, p->valid);
  }
}

void ReadCache::write(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count) {
  std::uint64_t end = std::uint64_t{offset} + count;
  for (Page& p : pages_) {
    if (p.valid == 0) continue;
    std::uint64_t lo = std::max<std::uint64_t>(offset, p.start);
    std::uint64_t hi = std::min<std::uint64_t>(end, std::uint64_t{p.start} + kPage);
    if (lo >= hi) continue;
    if (lo > std::uint64_t{p.start} + p.valid) {
      p.valid = 0;  // the write leaves a gap the page never saw
      continue;
    }
    std::memcpy(p.bytes.data() + (lo - p.start), bytes + (lo - offset), hi - lo);
    p.valid = std::max(p.valid, static_cast<std::uint32_t>(hi - p.start));
  }
}

void ReadCache::clear() {
  for (Page& p : pages_) p.valid = 0;
}

std::uint8_t* ReadCache::scratch(std::uint32_t n) {
  if (scratch_.size() < n) scratch_.resize(n);
  return scratch_.data();
}

}  // namespace dbv::host
