// Tree nodes on disk and the in-memory buffers that cache them.
//
// TreeNode and TreeEntry: their offset table is in format/node.h.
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

#include "format/node.h"
#include "store/state/bytes.h"

namespace dbv::store {

namespace node {
using namespace format::node;  // the node's on-disk layout; the buffer's own fields follow
inline constexpr std::uint32_t kBufferSize = 1052;
inline constexpr int kBufHandle = 0;
inline constexpr int kBufAge = 2;
inline constexpr int kBufDirty = 3;
inline constexpr int kBufHeader = 4;
inline constexpr int kBufEntryPointer = 18;
inline constexpr int kBufEntries = 22;
inline constexpr std::uint8_t kAgeEmpty = 255;
}  // namespace node

// A view of one 12-byte TreeEntry.
class EntryView {
 public:
  explicit EntryView(std::uint8_t* bytes) : p_(bytes) {}
  std::uint8_t* bytes() const { return p_; }
  std::int32_t size() const { return load_i32(p_ + node::kEntryKeySize); }
  std::int32_t offset() const { return load_i32(p_ + node::kEntryOffset); }
  std::int32_t link() const { return load_i32(p_ + node::kEntryLink); }
  void set_size(std::int32_t v) const { store_i32(p_ + node::kEntryKeySize, v); }
  void set_offset(std::int32_t v) const { store_i32(p_ + node::kEntryOffset, v); }
  void set_link(std::int32_t v) const { store_i32(p_ + node::kEntryLink, v); }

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
  std::int32_t next_free() const { return load_i32(header() + node::kNextFree); }
  void set_next_free(std::int32_t v) const { store_i32(header() + node::kNextFree, v); }
  std::uint8_t marker() const { return header()[node::kMarker]; }
  void set_marker(std::uint8_t v) const { header()[node::kMarker] = v; }
  std::uint8_t kind() const { return header()[node::kKind]; }
  void set_kind(std::uint8_t v) const { header()[node::kKind] = v; }
  std::int32_t self_offset() const { return load_i32(header() + node::kSelfOffset); }
  void set_self_offset(std::int32_t v) const { store_i32(header() + node::kSelfOffset, v); }
  std::int16_t count() const { return load_i16(header() + node::kCount); }
  void set_count(std::int16_t v) const { store_i16(header() + node::kCount, v); }
  std::int16_t level() const { return load_i16(header() + node::kLevel); }
  void set_level(std::int16_t v) const { store_i16(header() + node::kLevel, v); }

  std::uint8_t* entries() const { return p_ + node::kBufEntries; }
  // REQUIRES: 0 <= i < node::kCapacity.
  EntryView entry(int i) const { return EntryView(entries() + node::kEntrySize * i); }

 private:
  std::uint8_t* p_;
};

}  // namespace dbv::store
