// The verifier's shared state: the bytes, bounds-checked reads and the findings.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tools/verify.h"

namespace dbv::tools::detail {

inline constexpr std::uint32_t kHeaderSize = 86;
inline constexpr std::uint32_t kFirstRoot = 86;
inline constexpr std::uint32_t kNodeImage = 1022;
inline constexpr std::uint32_t kNodeSpace = 1030;
inline constexpr int kCapacity = 84;
inline constexpr int kMaxLevels = 5;
inline constexpr std::int32_t kSentinel = 0x7FFFFFFF;
inline constexpr std::uint8_t kKindLive = 11;
inline constexpr std::uint8_t kKindFreed = 10;

struct Key {
  std::int32_t size = 0;
  std::int32_t offset = 0;
  auto operator<=>(const Key&) const = default;
};

struct Check {
  std::span<const std::uint8_t> bytes;
  VerifyOptions options;
  std::vector<Finding> findings;
  std::size_t dropped = 0;

  std::uint64_t size() const { return bytes.size(); }
  bool holds(std::int64_t offset, std::int64_t length) const {
    return offset >= 0 && length >= 0 && static_cast<std::uint64_t>(offset + length) <= bytes.size();
  }
  // REQUIRES: holds(at, 4) / holds(at, 2) / holds(at, 1).
  std::int32_t i32(std::uint64_t at) const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[at]) | (bytes[at + 1] << 8) |
                                     (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24));
  }
  std::int16_t i16(std::uint64_t at) const { return static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8)); }
  std::uint8_t u8(std::uint64_t at) const { return bytes[at]; }

  void note(std::int64_t offset, std::string sentence) {
    if (findings.size() >= options.max_findings) {
      ++dropped;
      return;
    }
    findings.push_back(Finding{static_cast<std::uint32_t>(offset < 0 ? 0 : offset), std::move(sentence)});
  }
};

// What the tree and the free-node list say.
struct TreeFacts {
  std::set<std::uint32_t> live;
  std::set<std::uint32_t> freed;
  std::map<std::int32_t, std::int32_t> leaf_extents;  // offset -> size, the sentinel left out
};

void check_tree(Check& check, int height, std::int32_t root, TreeFacts& facts);
void check_free_nodes(Check& check, std::int32_t head, TreeFacts& facts);
// Tiles the file from offset 86 to its end; the free extents found go to `extents`.
void walk_file(Check& check, const TreeFacts& facts, std::vector<Region>& regions,
               std::map<std::int32_t, std::int32_t>& extents);

std::string key_text(Key k);

}  // namespace dbv::tools::detail
