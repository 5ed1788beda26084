// Tree nodes of the free-space B+-tree on disk.
//
// TreeNode (1022 bytes: a 14-byte header and 84 entries of 12 bytes):
//   offset width field        meaning
//    0      4    next_free    in a freed node: the next freed node, 0 = end of the list
//    4      1    marker       1 (not significant)
//    5      1    kind         11 = tree node, 10 = freed node; never 0
//    6      4    self_offset  the node's own file offset
//   10      2    count        entries in use, 0 to 84
//   12      2    level        0 = leaf; the root has level height - 1
//   14   1008    entries      84 x TreeEntry
//
// TreeEntry (12 bytes): int32 size, int32 offset, int32 link. In a leaf the
// key (size, offset) of a free extent and link = offset again; in an internal
// node the largest key of the child's subtree and link = the child's offset.
// The rightmost leaf ends with the sentinel (size 0x7FFFFFFF, link 0).
//
// Every node but a new file's first root (at offset 86, 1022 bytes) takes
// 1030 bytes of the file: the file grows by 1030 bytes 0xDB for it, and the
// image is written over the first 1022 of them.
#pragma once

#include <cstdint>

namespace dbv::format::node {

inline constexpr std::uint32_t kImageSize = 1022;
inline constexpr std::uint32_t kHeaderSize = 14;
inline constexpr std::uint32_t kEntriesSize = 1008;
inline constexpr std::uint32_t kGrowth = 1030;  // file bytes added for a new node
inline constexpr std::uint8_t kGrowthFill = 0xDB;
inline constexpr int kCapacity = 84;
inline constexpr int kEntrySize = 12;

inline constexpr int kNextFree = 0;
inline constexpr int kMarker = 4;
inline constexpr int kKind = 5;
inline constexpr int kSelfOffset = 6;
inline constexpr int kCount = 10;
inline constexpr int kLevel = 12;
inline constexpr int kEntries = 14;

// Within a TreeEntry.
inline constexpr int kEntryKeySize = 0;
inline constexpr int kEntryOffset = 4;
inline constexpr int kEntryLink = 8;

inline constexpr std::uint8_t kMarkerValue = 1;
inline constexpr std::uint8_t kKindLive = 11;
inline constexpr std::uint8_t kKindFreed = 10;
inline constexpr std::int32_t kSentinelSize = 0x7FFFFFFF;

static_assert(kEntries == static_cast<int>(kHeaderSize));
static_assert(kHeaderSize + kEntriesSize == kImageSize && kEntriesSize == kCapacity * kEntrySize);

// The offset of entry `i` within a node. REQUIRES: 0 <= i < kCapacity.
constexpr std::uint32_t entry_at(int i) { return kEntries + static_cast<std::uint32_t>(kEntrySize * i); }

}  // namespace dbv::format::node
