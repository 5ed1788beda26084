/*
 * Hands out a block's body in order, checking each read and skip against left_, the bytes still
 * unconsumed. Small pieces come from a buffer that refill loads; a piece of at least the buffer's
 * size goes straight to its destination once the buffer is empty. next_ runs ahead of the consumed
 * position by the end_ - at_ bytes still buffered.
 */
#include "store/structured/body_reader.h"

#include <algorithm>
#include <cstring>

#include "store/values/block.h"

namespace dbv::store {

namespace {
constexpr std::size_t kBufferSize = 4096;
}  // namespace

// left_ stays 0 unless a whole prefix with a positive length arrived, so after a failure here each
// read of one byte or more returns false.
BodyReader::BodyReader(Core& core, std::int16_t handle, std::uint32_t body_offset)
    : core_(core), handle_(handle), next_(body_offset), buffer_(kBufferSize) {
  std::uint8_t raw[kPrefixSize] = {};
  std::uint32_t done = 0;
  const int e = core_.files.read_at(handle_, body_offset - kPrefixSize, raw, kPrefixSize, &done);
  if (e != dos::kOk) core_.set_error(err::kValueRead + 10 * e);
  BlockPrefix prefix = decode_prefix(raw);
  if (e == dos::kOk && done == kPrefixSize && prefix.length > 0) left_ = static_cast<std::uint32_t>(prefix.length);
}

// Called only with the buffer used up, when left_ counts exactly the bytes from next_ on; capping
// by it keeps the neighbouring block out of the buffer. A short read is accepted, and only an
// empty one ends the body.
bool BodyReader::refill() {
  std::uint32_t want = static_cast<std::uint32_t>(std::min<std::size_t>(buffer_.size(), left_));
  std::uint32_t done = 0;
  if (int e = core_.files.read_at(handle_, next_, buffer_.data(), want, &done)) {
    core_.set_error(err::kValueRead + 10 * e);
    done = 0;
  }
  if (done > want) done = 0;
  next_ += done;
  at_ = 0;
  end_ = done;
  return done != 0;
}

bool BodyReader::read(void* out, std::size_t n) {
  if (n > left_) return false;
  auto* to = static_cast<std::uint8_t*>(out);
  while (n != 0) {
    if (at_ == end_) {
      // A long piece goes straight into its destination.
      if (n >= buffer_.size()) {
        std::uint32_t done = 0;
        if (int e = core_.files.read_at(handle_, next_, to, static_cast<std::uint32_t>(n), &done)) {
          core_.set_error(err::kValueRead + 10 * e);
          return false;
        }
        if (done != n) return false;
        next_ += done;
        left_ -= done;
        return true;
      }
      if (!refill()) return false;
    }
    std::size_t take = std::min(n, end_ - at_);
    std::memcpy(to, buffer_.data() + at_, take);
    to += take;
    at_ += take;
    left_ -= static_cast<std::uint32_t>(take);
    n -= take;
  }
  return true;
}

// Bytes not yet buffered are skipped by moving next_, without file access: with 20 buffered,
// skipping 50 adds 30 to next_.
bool BodyReader::skip(std::size_t n) {
  if (n > left_) return false;
  std::size_t buffered = std::min(n, end_ - at_);
  at_ += buffered;
  left_ -= static_cast<std::uint32_t>(buffered);
  next_ += static_cast<std::uint32_t>(n - buffered);
  left_ -= static_cast<std::uint32_t>(n - buffered);
  return true;
}

}  // namespace dbv::store
