// Tree nodes on disk and the in-memory buffers that cache them.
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
//
// NodeBuffer (1052 bytes inside the tables' block):
//   offset width field
//    0      2    handle        DOS handle of the file whose node this is; 0 = empty
//    2      1    age           0 = most recently used, 255 = empty
//    3      1    dirty
//    4     14    header image  the node's bytes 0 to 13
//   18      4    entry pointer host address of the entry area
//   22   1008    entry area
//   1030   22    unused
#pragma once

#include <cstdint>

#include "store/state/bytes.h"

namespace dbv::store {

namespace node {
inline constexpr std::uint32_t kImageSize = 1022;
inline constexpr std::uint32_t kHeaderSize = 14;
inline constexpr std::uint32_t kEntriesSize = 1008;
inline constexpr std::uint32_t kGrowth = 1030;       // file bytes added for a new node
inline constexpr std::uint8_t kGrowthFill = 0xDB;
inline constexpr int kCapacity = 84;
inline constexpr int kEntrySize = 12;
inline constexpr std::uint8_t kKindLive = 11;
inline constexpr std::uint8_t kKindFreed = 10;
inline constexpr std::uint32_t kBufferSize = 1052;
inline constexpr int kBufHandle = 0;
inline constexpr int kBufAge = 2;
inline constexpr int kBufDirty = 3;
inline constexpr int kBufHeader = 4;
inline constexpr int kBufEntryPointer = 18;
inline constexpr int kBufEntries = 22;
inline constexpr std::uint8_t kAgeEmpty = 255;
inline constexpr std::int32_t kSentinelSize = 0x7FFFFFFF;
}  // namespace node

// A view of one 12-byte TreeEntry.
class EntryView {
 public:
  explicit EntryView(std::uint8_t* bytes) : p_(bytes) {}
  std::uint8_t* bytes() const { return p_; }
  std::int32_t size() const { return load_i32(p_); }
  std::int32_t offset() const { return load_i32(p_ + 4); }
  std::int32_t link() const { return load_i32(p_ + 8); }
  void set_size(std::int32_t v) const { store_i32(p_, v); }
  void set_offset(std::int32_t v) const { store_i32(p_ + 4, v); }
  void set_link(std::int32_t v) const { store_i32(p_ + 8, v); }

 private:
  std::uint8_t* p_;
};

// A view of one 1052-byte NodeBuffer.
class NodeBufferView {
 public:
  explicit NodeBufferView(std::uint8_t* bytes) : p_(bytes) {}
  std::uint8_t* bytes() const { return p_; }

  std::int16_t handle() const { return load_i16(p_ + node::kBufHandle); }
  void set_handle(std::int16_t h) const { store_i16(p_ + node::kBufHandle, h); }
  std::uint8_t age() const { return p_[node::kBufAge]; }
  void set_age(std::uint8_t a) const { p_[node::kBufAge] = a; }
  bool dirty() const { return p_[node::kBufDirty] != 0; }
  void set_dirty(bool d) const { p_[node::kBufDirty] = d ? 1 : 0; }

  // The node's header image.
  std::uint8_t* header() const { return p_ + node::kBufHeader; }
  std::int32_t next_free() const { return load_i32(header()); }
  void set_next_free(std::int32_t v) const { store_i32(header(), v); }
  std::uint8_t marker() const { return header()[4]; }
  void set_marker(std::uint8_t v) const { header()[4] = v; }
  std::uint8_t kind() const { return header()[5]; }
  void set_kind(std::uint8_t v) const { header()[5] = v; }
  std::int32_t self_offset() const { return load_i32(header() + 6); }
  void set_self_offset(std::int32_t v) const { store_i32(header() + 6, v); }
  std::int16_t count() const { return load_i16(header() + 10); }
  void set_count(std::int16_t v) const { store_i16(header() + 10, v); }
  std::int16_t level() const { return load_i16(header() + 12); }
  void set_level(std::int16_t v) const { store_i16(header() + 12, v); }

  std::uint8_t* entries() const { return p_ + node::kBufEntries; }
  // REQUIRES: 0 <= i < node::kCapacity.
  EntryView entry(int i) const { return EntryView(entries() + node::kEntrySize * i); }

 private:
  std::uint8_t* p_;
};

}  // namespace dbv::store
