// Writes one block front to back in few system calls: small pieces are
// collected in a staging buffer and written as one run, long pieces go to the
// file straight from their own memory, and the block's prefix travels with
// the first run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbv/files.h"
#include "store/values/block.h"

namespace dbv::store {

class RunWriter {
 public:
  // REQUIRES: buffer holds capacity bytes and outlives the writer.
  RunWriter(Files& files, std::int16_t handle, std::uint32_t offset, std::uint8_t* buffer, std::size_t capacity);

  void set_prefix(const BlockPrefix& prefix);

  std::size_t used() const { return used_; }
  std::size_t room() const { return capacity_ - used_; }
  // Where the next staged byte goes. REQUIRES: at most room() bytes are put there.
  std::uint8_t* cursor() { return buffer_ + used_; }
  void advance(std::size_t n) { used_ += n; }
  // REQUIRES: n <= room().
  void put(const void* bytes, std::size_t n);
  void put_u16(std::uint16_t v);

  // Writes the staged bytes (and the prefix, when still due).
  void flush();
  // Flushes, then writes the n bytes from where they are.
  void write_direct(const void* bytes, std::size_t n);

  // False once a write failed or came up short; every later write is skipped,
  // so the block is never patched together around a hole.
  bool ok() const { return ok_; }

 private:
  void write_run(const void* a, std::size_t a_count, const void* b, std::size_t b_count);

  Files& files_;
  std::int16_t handle_;
  std::uint32_t offset_;
  std::uint8_t* buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  std::uint8_t prefix_[kPrefixSize] = {};
  bool prefix_due_ = false;
  bool ok_ = true;
};

}  // namespace dbv::store
