#include "host/cached_files.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace dbv::host {

namespace {

constexpr std::uint64_t kLastPosition = UINT32_MAX;
// Reads up to this size may be a block's prefix or a node's header.
constexpr std::uint32_t kSmallRead = 16;
// No services number their handles this far; one that did would go uncached.
constexpr int kMostHandles = 1 << 16;

// Cuts a transfer at the last 32-bit position, as the services beneath do.
std::uint32_t clip(std::uint32_t offset, std::uint64_t count) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, kLastPosition - offset));
}

}  // namespace

int CachedFiles::opened(int e, int handle, int mode) {
  if (e != dos::kOk || handle < 0 || handle >= kMostHandles) return e;
  const auto i = static_cast<std::size_t>(handle);
  if (i >= kept_.size()) {
    try {
      kept_.resize(i + 1);
    } catch (...) {
      (void)target().close(handle);  // held by nobody, it would keep its share lock; the open fails anyway
      throw;
    }
  }
  Kept& k = kept_[i];
  k = Kept{};
  k.open = true;
  k.bypass = mode >= 0 && (mode & dos::kBypassShare) != 0;
  k.sole = !k.bypass && facts_.sole(handle);
  return e;
}

int CachedFiles::create(std::string_view path, int* handle) {
  const int e = target().create(path, handle);
  return opened(e, *handle, -1);
}

int CachedFiles::create_new(std::string_view path, int* handle) {
  const int e = target().create_new(path, handle);
  return opened(e, *handle, -1);
}

int CachedFiles::open(std::string_view path, int mode, int* handle) {
  const int e = target().open(path, mode, handle);
  return opened(e, *handle, mode);
}

int CachedFiles::close(int handle) {
  if (Kept* k = find(handle)) {
    if (k->bypass) forget_others(handle);
    *k = Kept{};
  }
  return target().close(handle);
}

std::uint32_t CachedFiles::position_of(int handle) {
  std::uint32_t position = 0;
  // A move by nothing from where the handle stands cannot fail on an open handle.
  (void)target().seek(handle, 0, dos::kFromCurrent, &position);
  return position;
}

bool CachedFiles::unmapped(int handle, Kept& k) {
  if (k.map == Map::kUnasked) k.map = facts_.mapped(handle) ? Map::kMapped : Map::kUnmapped;
  return k.map == Map::kUnmapped;
}

int CachedFiles::read(int handle, void* buffer, std::uint32_t count, std::uint32_t* done) {
  Kept* k = find(handle);
  if (k == nullptr || !k->sole) return target().read(handle, buffer, count, done);
  return read_at(handle, position_of(handle), buffer, count, done);
}

int CachedFiles::read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) {
  Kept* k = find(handle);
  if (k == nullptr || !k->sole) return target().read_at(handle, offset, buffer, count, done);
  count = clip(offset, count);
  if (count == 0 || !unmapped(handle, *k)) {
    if (k->map != Map::kMapped) return read_through(handle, *k, offset, buffer, count, done);
    const int e = target().read_at(handle, offset, buffer, count, done);
    // A map cut under the handle is gone: the next transfer asks again.
    if (e != dos::kOk) k->map = Map::kUnasked;
    return e;
  }
  if (count > ReadCache::kLargestRead) return read_through(handle, *k, offset, buffer, count, done);
  if (offset == k->small_end) k->follow = count;
  k->small_end = count <= kSmallRead ? std::uint64_t{offset} + count : UINT64_MAX;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  if (k->cache && k->cache->read(offset, bytes, count)) {
    std::uint32_t position = 0;
    // Inside 32 bits (the read was clipped to them), the move cannot fail.
    (void)target().seek(handle, std::int64_t{offset} + count, dos::kFromStart, &position);
    *done = count;
    return dos::kOk;
  }
  return read_pages(handle, *k, offset, bytes, count, done);
}

int CachedFiles::read_through(int handle, Kept& k, std::uint32_t offset, void* buffer, std::uint32_t count,
                              std::uint32_t* done) {
  const std::uint32_t found = facts_.changes_found(handle);
  const int e = target().read_at(handle, offset, buffer, count, done);
  if (k.cache && facts_.changes_found(handle) != found) k.cache->clear();
  return e;
}

// A read the kept bytes could not serve: reads whole pages around the bytes
// asked for, so that the next small read nearby is served from them.
int CachedFiles::read_pages(int handle, Kept& k, std::uint32_t offset, std::uint8_t* out, std::uint32_t count,
                            std::uint32_t* done) {
  if (!k.cache) k.cache = std::make_unique<ReadCache>();
  const std::uint32_t start = offset / ReadCache::kPage * ReadCache::kPage;
  const std::uint64_t asked_end = std::uint64_t{offset} + count;
  // Past the page only as far as the follow-up is likely to go: a page more
  // costs about half a call here.
  const std::uint64_t end =
      std::min<std::uint64_t>(std::max((asked_end + ReadCache::kPage - 1) / ReadCache::kPage * ReadCache::kPage,
                                       asked_end + (count <= kSmallRead ? k.follow : 0)),
                              kLastPosition);
  const auto span = static_cast<std::uint32_t>(end - start);
  std::uint8_t* pages = k.cache->scratch(span);
  std::uint32_t got = 0;
  const int result = read_through(handle, k, start, pages, span, &got);
  if (result == dos::kOk) k.cache->fill(start, pages, got, offset, count);
  const std::uint32_t skip = offset - start;
  const std::uint32_t copied = got > skip ? std::min(count, got - skip) : 0;
  if (copied != 0) std::memcpy(out, pages + skip, copied);
  std::uint32_t position = 0;
  // Inside 32 bits (the read was clipped to them), the move cannot fail.
  (void)target().seek(handle, std::int64_t{offset} + copied, dos::kFromStart, &position);
  *done = copied;
  return result;
}

int CachedFiles::write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  Kept* k = find(handle);
  if (k == nullptr || (!k->sole && !k->bypass)) return target().write(handle, buffer, count, done);
  return write_at(handle, position_of(handle), buffer, count, done);
}

int CachedFiles::write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
                          std::uint32_t* done) {
  Kept* k = find(handle);
  if (k == nullptr || (!k->sole && !k->bypass)) return target().write_at(handle, offset, buffer, count, done);
  const int e = target().write_at(handle, offset, buffer, count, done);
  wrote(handle, *k, offset, buffer, count, nullptr, 0, e, *done);
  return e;
}

int CachedFiles::write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count, const void* b,
                           std::uint32_t b_count, std::uint32_t* done) {
  Kept* k = find(handle);
  if (k == nullptr || (!k->sole && !k->bypass)) {
    return target().write2_at(handle, offset, a, a_count, b, b_count, done);
  }
  const int e = target().write2_at(handle, offset, a, a_count, b, b_count, done);
  wrote(handle, *k, offset, a, a_count, b, b_count, e, *done);
  return e;
}

void CachedFiles::wrote(int handle, Kept& k, std::uint32_t offset, const void* a, std::uint32_t a_count, const void* b,
                        std::uint32_t b_count, int error, std::uint32_t done) {
  if (k.bypass) {
    forget_others(handle);
    return;
  }
  const std::uint64_t asked = std::uint64_t{a_count} + b_count;
  if (asked == 0) {
    if (k.cache) k.cache->clear();  // the file was cut back or lengthened with zeros
    return;
  }
  const std::uint32_t count = clip(offset, asked);
  if (count == 0) return;  // nothing fits behind the last position: the file is as it was
  if (error != dos::kOk || done != count) {
    // A failed or short write may have left part of its bytes.
    if (k.cache) k.cache->clear();
    if (k.map == Map::kMapped) k.map = Map::kUnasked;  // a map cut under the handle is gone
    return;
  }
  // The write went out, so the services beneath have tried the map already.
  if (!unmapped(handle, k)) return;
  // What a small write puts in the file is kept as well: the value or node
  // just written is the one most likely read next.
  const bool keep = count <= ReadCache::kLargestRead;
  if (!k.cache && keep) {
    // The bytes are in the file: a cache that cannot be had keeps nothing,
    // and the write stands.
    try {
      k.cache = std::make_unique<ReadCache>();
    } catch (const std::bad_alloc&) {
    }
  }
  if (!k.cache) return;
  const std::uint32_t first = std::min(a_count, count);
  const std::uint32_t second = std::min(b_count, count - first);
  if (first != 0) k.cache->write(offset, static_cast<const std::uint8_t*>(a), first, keep, count);
  if (second != 0) k.cache->write(offset + first, static_cast<const std::uint8_t*>(b), second, keep, count);
}

void CachedFiles::forget_others(int handle) {
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    Kept& other = kept_[i];
    if (!other.open || !other.cache || static_cast<int>(i) == handle) continue;
    bool same = false;
    // A handle that cannot tell forgets as well: forgetting is never wrong.
    if (target().same_file(handle, static_cast<int>(i), &same) == dos::kOk && !same) continue;
    other.cache->clear();
  }
}

}  // namespace dbv::host
