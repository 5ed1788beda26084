// Reads a block's body front to back through a small buffer, never past the
// length its prefix gives, so that counts and lengths read from a damaged
// block cannot pull bytes of its neighbours into a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/core.h"

namespace dbv::store {

class BodyReader {
 public:
  // REQUIRES: the block at body_offset - 6 passed check_block.
  BodyReader(Core& core, std::int16_t handle, std::uint32_t body_offset);

  // Copies the next n bytes to `out`; false when the body or the file ends
  // first (what was copied then is not whole).
  bool read(void* out, std::size_t n);
  bool skip(std::size_t n);
  std::uint32_t left() const { return left_; }

 private:
  bool refill();

  Core& core_;
  std::int16_t handle_;
  std::uint32_t next_;      // the file offset of the first byte not yet buffered
  std::uint32_t left_ = 0;  // body bytes not yet consumed
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

}  // namespace dbv::store
