// The read buffer of V_LOADARR: a host memory block holding a window of the
// file that begins at a remembered position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/core.h"

namespace dbv::store {

inline constexpr std::size_t kWindowSize = 2000;

class ReadWindow {
 public:
  ReadWindow(Core& core, std::int16_t handle) : core_(core), handle_(handle) {}
  ~ReadWindow();
  ReadWindow(const ReadWindow&) = delete;
  ReadWindow& operator=(const ReadWindow&) = delete;

  // Replaces the buffer by a fresh one of `size` bytes; false when the host
  // has no memory for it (there is then no buffer).
  bool obtain(std::size_t size);
  // Reads size() bytes at `start`. Bytes past the end of the file read as
  // zeros, which decode as records without value, never as stale bytes.
  void fill(std::uint32_t start);

  std::uint32_t start() const { return start_; }
  std::size_t size() const { return size_; }
  const std::uint8_t* bytes() const { return bytes_; }

 private:
  void release();

  Core& core_;
  std::int16_t handle_;
  std::uint32_t address_ = 0;
  std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::uint32_t start_ = 0;
};

}  // namespace dbv::store
