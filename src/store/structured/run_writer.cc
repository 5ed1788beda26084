/*
 * Gathers small pieces in the caller's buffer and sends them to the file as consecutive writes,
 * with write_run moving the offset on after each. A prefix must be set before the first flush,
 * which writes it in front of the staged bytes.
 */
#include "store/structured/run_writer.h"

#include <cstring>

#include "store/state/bytes.h"

namespace dbv::store {

RunWriter::RunWriter(Files& files, std::int16_t handle, std::uint32_t offset, std::uint8_t* buffer,
                     std::size_t capacity)
    : files_(files), handle_(handle), offset_(offset), buffer_(buffer), capacity_(capacity) {}

void RunWriter::set_prefix(const BlockPrefix& prefix) {
  encode_prefix(prefix, prefix_);
  prefix_due_ = true;
}

void RunWriter::put(const void* bytes, std::size_t n) {
  if (n != 0) std::memcpy(buffer_ + used_, bytes, n);
  used_ += n;
}

void RunWriter::put_u16(std::uint16_t v) {
  store_u16(buffer_ + used_, v);
  used_ += 2;
}

void RunWriter::flush() {
  if (prefix_due_) {
    prefix_due_ = false;
    write_run(prefix_, kPrefixSize, buffer_, used_);
  } else if (used_ != 0) {
    write_run(buffer_, used_, nullptr, 0);
  }
  used_ = 0;
}

void RunWriter::write_direct(const void* bytes, std::size_t n) {
  // The staged bytes belong before these in the file, so they must go out first.
  flush();
  if (n != 0) write_run(bytes, n, nullptr, 0);
}

void RunWriter::write_run(const void* a, std::size_t a_count, const void* b, std::size_t b_count) {
  if (!ok_) return;
  auto wanted = static_cast<std::uint32_t>(a_count + b_count);
  std::uint32_t done = 0;
  int e = b_count == 0 ? files_.write_at(handle_, offset_, a, static_cast<std::uint32_t>(a_count), &done)
                       : files_.write2_at(handle_, offset_, a, static_cast<std::uint32_t>(a_count), b,
                                          static_cast<std::uint32_t>(b_count), &done);
  // A short write without an error code counts as a failure too. From then on the early return
  // above skips the rest of the block.
  if (e != dos::kOk || done != wanted) ok_ = false;
  offset_ += wanted;
}

}  // namespace dbv::store
