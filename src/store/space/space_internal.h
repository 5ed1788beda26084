// Helpers shared by the node cache, the tree and the allocator.
#pragma once

#include <algorithm>
#include <cstdint>

#include "store/core.h"

namespace dbv::store::space {

inline constexpr std::int64_t kMaxOffset = hdr::kMaxFileSize;

inline std::int16_t current_handle(const Core& core) { return core.current().handle(); }

inline void mark_header_dirty(Core& core) { core.current().set_dirty(true); }

// A height outside 1 to 5 would take the descent path outside the header.
inline bool height_ok(const Core& core) {
  std::int16_t h = core.current().height();
  return h >= 1 && h <= hdr::kMaxLevels;
}

// The entry count as far as it can be used: a damaged count never takes an
// index outside the node's 84 slots.
inline int entry_count(const NodeBufferView& b) { return std::clamp<int>(b.count(), 0, node::kCapacity); }

// Sets a descent path slot; the header is dirty once the path differs.
inline void set_path(Core& core, int level, std::int32_t offset, std::int16_t index) {
  SlotView slot = core.current();
  if (slot.path_offset(level) == offset && slot.path_index(level) == index) return;
  slot.set_path_offset(level, offset);
  slot.set_path_index(level, index);
  mark_header_dirty(core);
}

}  // namespace dbv::store::space
