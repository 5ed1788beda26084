// FreeTags: the six bytes at both ends of a free extent, in the BlockPrefix
// layout, so that a walk of the file tells free space from a block by the
// same six bytes.
//
//   offset width field
//    0      4    size     the extent's size S (signed, at least 6)
//    4      1    counter  0xFF
//    5      1    type     0 (type::kFree)
//
// An extent at offset P covers S + 6 bytes: its start tag at P and its end
// tag at P + S, so that a release finds a free neighbour before it from the
// end tag alone.
#pragma once

#include <cstdint>

#include "format/block.h"

namespace dbv::format::free_tag {

inline constexpr int kSize = block::kLength;
inline constexpr int kCounter = block::kCounter;
inline constexpr int kType = block::kType;
inline constexpr std::uint32_t kTagSize = block::kPrefixSize;
inline constexpr std::uint8_t kCounterValue = 0xFF;
inline constexpr std::uint8_t kTypeValue = type::kFree;
inline constexpr std::int32_t kMinSize = 6;

// Whether the tag's counter and type bytes mark free space.
constexpr bool marks_free(std::uint8_t counter, std::uint8_t type) {
  return counter == kCounterValue && type == kTypeValue;
}
// The end tag of the extent whose start tag is at `offset`.
constexpr std::uint64_t end_tag(std::uint64_t offset, std::int32_t size) {
  return offset + static_cast<std::uint64_t>(size);
}

}  // namespace dbv::format::free_tag
