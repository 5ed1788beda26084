#include "store/values/block.h"

#include <algorithm>
#include <cstring>

#include "store/state/bytes.h"

namespace dbv::store {

namespace {
constexpr std::int64_t kMaxBlockEnd = hdr::kMaxFileSize;
}  // namespace

void encode_prefix(const BlockPrefix& prefix, std::uint8_t out[6]) {
  store_i32(out + format::block::kLength, prefix.length);
  out[format::block::kCounter] = prefix.counter;
  out[format::block::kType] = prefix.type;
}

BlockPrefix decode_prefix(const std::uint8_t in[6]) {
  return BlockPrefix{load_i32(in + format::block::kLength), in[format::block::kCounter], in[format::block::kType]};
}

bool find_type_code(std::uint8_t code) { return type::recognised(code); }

bool write_plain_block(Core& core, std::int32_t offset, std::uint16_t n, const std::uint8_t* bytes,
                       std::uint8_t counter, std::uint8_t type) {
  const int handle = core.current().handle();
  const auto at = static_cast<std::uint32_t>(offset);
  // The fill counts too: a block at the end of the file that stops inside its
  // fill would let the next block there begin inside this one.
  const std::uint32_t needed = kPrefixSize + std::max<std::uint32_t>(n, kPrefixSize);
  // Only a damaged tree names such a place: the header and offsets past
  // 2^31 - 1 stay untouched, and the operation fails whole.
  if (offset < static_cast<std::int32_t>(hdr::kSize) || static_cast<std::int64_t>(at) + needed > kMaxBlockEnd) {
    core.set_error(err::kBlockWrite);
    return false;
  }
  if (core.structure_read_failed) return false;
  std::uint32_t done = 0;
  int error = 0;
  if (n < kPrefixSize) {
    std::uint8_t block[2 * kPrefixSize];
    encode_prefix(BlockPrefix{n, counter, type}, block);
    std::memset(block + kPrefixSize, kFillByte, kPrefixSize);
    if (n != 0) std::memcpy(block + kPrefixSize, bytes, n);
    error = core.files.write_at(handle, at, block, sizeof block, &done);
  } else {
    std::uint8_t prefix[kPrefixSize];
    encode_prefix(BlockPrefix{n, counter, type}, prefix);
    error = core.files.write2_at(handle, at, prefix, kPrefixSize, bytes, n, &done);
  }
  if (error != 0 || done < needed) {
    core.set_error(err::kBlockWrite);
    return false;
  }
  return true;
}

}  // namespace dbv::store
