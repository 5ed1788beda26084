#include "store/areas/locked_reads.h"

#include <algorithm>
#include <cstring>

namespace dbv::store {

void LockedReads::forget() {
  if (kept_ == 0 && size_ < 0 && spans_.empty()) return;  // an exclusive file's every write comes here
  spans_.clear();
  kept_ = 0;
  size_ = -1;
}

int LockedReads::create(std::string_view path, int* handle) {
  forget();  // it may empty a file kept here
  return target().create(path, handle);
}

int LockedReads::close(int handle) {
  if (handle == held_) {
    forget();
    held_ = 0;
  }
  return target().close(handle);
}

int LockedReads::lock(int handle, std::uint32_t offset, std::uint32_t length) {
  return holding(handle, offset, length, target().lock(handle, offset, length));
}

int LockedReads::lock_shared(int handle, std::uint32_t offset, std::uint32_t length) {
  return holding(handle, offset, length, target().lock_shared(handle, offset, length));
}

int LockedReads::holding(int handle, std::uint32_t offset, std::uint32_t length, int e) {
  if (e == dos::kOk && offset == 0 && length != 0) {
    forget();
    held_ = handle;
  }
  return e;
}

int LockedReads::unlock(int handle, std::uint32_t offset, std::uint32_t length) {
  if (handle == held_ && offset == 0) {
    forget();
    held_ = 0;
  }
  return target().unlock(handle, offset, length);
}

int LockedReads::write(int handle, const void* buffer, std::uint32_t count, std::uint32_t* done) {
  forget();
  return target().write(handle, buffer, count, done);
}

void LockedReads::wrote(int handle, std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count, int error,
                        std::uint32_t done) {
  // Another handle may be of the same file; a write that failed, stopped
  // short or cut the file leaves bytes this layer cannot tell.
  if (handle != held_ || error != dos::kOk || done != count || count == 0) {
    forget();
    return;
  }
  const std::uint64_t end = std::uint64_t{offset} + count;
  for (Span& s : spans_) {
    const std::uint64_t span_end = std::uint64_t{s.start} + s.bytes.size();
    if (end > span_end) s.ends = false;  // the file goes on past it now
    const std::uint64_t lo = std::max<std::uint64_t>(offset, s.start);
    const std::uint64_t hi = std::min(end, span_end);
    if (lo < hi) std::memcpy(s.bytes.data() + (lo - s.start), bytes + (lo - offset), hi - lo);
  }
  if (size_ >= 0) size_ = std::max<std::int64_t>(size_, static_cast<std::int64_t>(end));
}

int LockedReads::write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
                          std::uint32_t* done) {
  if (held_ == 0) return target().write_at(handle, offset, buffer, count, done);  // nothing kept
  return write_held(handle, offset, static_cast<const std::uint8_t*>(buffer), count, done);
}

int LockedReads::write_held(int handle, std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count,
                            std::uint32_t* done) {
  const int e = target().write_at(handle, offset, bytes, count, done);
  wrote(handle, offset, bytes, count, e, *done);
  return e;
}

int LockedReads::write2_at(int handle, std::uint32_t offset, const void* a, std::uint32_t a_count, const void* b,
                           std::uint32_t b_count, std::uint32_t* done) {
  if (held_ == 0) return target().write2_at(handle, offset, a, a_count, b, b_count, done);  // nothing kept
  const int e = target().write2_at(handle, offset, a, a_count, b, b_count, done);
  if (handle != held_ || e != dos::kOk || *done != std::uint64_t{a_count} + b_count) {
    forget();
  } else {
    wrote(handle, offset, static_cast<const std::uint8_t*>(a), a_count, e, a_count);
    wrote(handle, offset + a_count, static_cast<const std::uint8_t*>(b), b_count, e, b_count);
  }
  return e;
}

int LockedReads::size(int handle, std::uint32_t* bytes) {
  if (handle != held_) return target().size(handle, bytes);
  return size_held(handle, bytes);
}

int LockedReads::size_held(int handle, std::uint32_t* bytes) {
  if (size_ >= 0) {
    *bytes = static_cast<std::uint32_t>(size_);
    return dos::kOk;
  }
  const int e = target().size(handle, bytes);
  if (e == dos::kOk) size_ = *bytes;
  return e;
}

bool LockedReads::serve(std::uint32_t offset, std::uint8_t* out, std::uint32_t count, std::uint32_t* done) const {
  const std::uint64_t end = std::uint64_t{offset} + count;
  for (const Span& s : spans_) {
    const std::uint64_t span_end = std::uint64_t{s.start} + s.bytes.size();
    if (offset < s.start || (end > span_end && !s.ends)) continue;
    // Past the file's end, as the file itself would: a short read, or none.
    const auto n = static_cast<std::uint32_t>(offset < span_end ? std::min(end, span_end) - offset : 0);
    if (n != 0) std::memcpy(out, s.bytes.data() + (offset - s.start), n);
    *done = n;
    return true;
  }
  return false;
}

int LockedReads::read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) {
  if (handle != held_ || count == 0 || count > kLargestRead)
    return target().read_at(handle, offset, buffer, count, done);
  return read_held(handle, offset, static_cast<std::uint8_t*>(buffer), count, done);
}

int LockedReads::read_held(int handle, std::uint32_t offset, std::uint8_t* out, std::uint32_t count,
                           std::uint32_t* done) {
  *done = 0;
  std::uint32_t position = 0;
  if (serve(offset, out, count, done)) {
    // As the file's own read would leave it.
    (void)target().seek(handle, std::int64_t{offset} + *done, dos::kFromStart, &position);
    return dos::kOk;
  }
  const std::uint32_t start = offset / kPage * kPage;
  // A little past the bytes asked for: a small value after the prefix asked
  // for, or the prefix after a block, near the end of a page.
  const std::uint64_t end =
      std::min<std::uint64_t>((std::uint64_t{offset} + count + kReadAhead + kPage - 1) / kPage * kPage, UINT32_MAX);
  const auto asked = static_cast<std::uint32_t>(end - start);
  Span span;
  span.start = start;
  span.bytes.resize(asked);
  std::uint32_t got = 0;
  // A read of the pages that fails tells nothing of the bytes asked for: they are read as asked.
  if (target().read_at(handle, start, span.bytes.data(), asked, &got) != dos::kOk) {
    return target().read_at(handle, offset, out, count, done);
  }
  span.bytes.resize(got);
  span.ends = got < asked;
  if (kept_ + got > kMostKept) forget();
  // A read that found nothing at all began at or past the end, which may lie before it.
  if (span.ends && got != 0) size_ = std::int64_t{start} + got;
  kept_ += got;
  spans_.push_back(std::move(span));
  serve(offset, out, count, done);
  (void)target().seek(handle, std::int64_t{offset} + *done, dos::kFromStart, &position);  // as above
  return dos::kOk;
}

}  // namespace dbv::store
