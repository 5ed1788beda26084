// Deletion from the free-space tree: separator updates, merges with one
// sibling (the left one when there is one) and the collapse of the root.
// Entries never move between siblings without a merge.
#include <cstring>

#include "store/space/node_cache.h"
#include "store/space/space_internal.h"
#include "store/space/tree_internal.h"

namespace dbv::store {

using space::entry_count;

namespace {
// A non-root node below this many entries is merged when a sibling has room.
constexpr int kUnderflow = 38;
}  // namespace

void remove_at(NodeBufferView node, int i) {
  int n = entry_count(node);
  std::uint8_t* at = node.entries() + node::kEntrySize * i;
  std::memmove(at, at + node::kEntrySize, static_cast<std::size_t>(node::kEntrySize * (n - i - 1)));
  node.set_count(static_cast<std::int16_t>(n - 1));
  node.set_dirty(true);
}

void absorb_node(NodeBufferView dst, NodeBufferView src) {
  int d = entry_count(dst);
  int s = entry_count(src);
  if (d + s > node::kCapacity) return;
  std::memmove(dst.entries() + node::kEntrySize * s, dst.entries(), static_cast<std::size_t>(node::kEntrySize * d));
  std::memcpy(dst.entries(), src.entries(), static_cast<std::size_t>(node::kEntrySize * s));
  dst.set_count(static_cast<std::int16_t>(d + s));
  dst.set_dirty(true);
}

void update_separator(Core& core, TreeKey key, int level) {
  SlotView slot = core.current();
  // The root's last entry is the sentinel's and is never the one updated, so
  // the walk up ends below the root.
  for (; level < slot.height(); ++level) {
    NodeBufferView buf = core.buffer(fetch_node(core, slot.path_offset(level)));
    int j = slot.path_index(level);
    if (j < 0 || j >= entry_count(buf)) return;
    buf.entry(j).set_size(key.size);
    buf.entry(j).set_offset(key.offset);
    buf.set_dirty(true);
    if (j != entry_count(buf) - 1) return;
  }
}

void rebalance_node(Core& core, int n) {
  SlotView slot = core.current();
  int level = core.buffer(n).level();
  if (level < 0 || level + 1 >= slot.height()) return;
  NodeBufferView parent = core.buffer(fetch_node(core, slot.path_offset(level + 1)));
  int k = slot.path_index(level + 1);
  if (entry_count(parent) <= 1 || k < 0 || k >= entry_count(parent)) return;
  // A damaged parent whose level is not the next one up would send the
  // deletion round the same levels for ever.
  if (parent.level() != level + 1) return;
  std::int32_t parent_offset = parent.self_offset();
  if (k > 0) {
    int s = fetch_node(core, parent.entry(k - 1).link());
    if (entry_count(core.buffer(n)) + entry_count(core.buffer(s)) >= node::kCapacity) return;
    absorb_node(core.buffer(n), core.buffer(s));
    free_node(core, s);
    tree_delete(core, parent_offset, k - 1);
  } else {
    std::int32_t sibling = parent.entry(1).link();
    int s = fetch_node(core, sibling);
    if (entry_count(core.buffer(n)) + entry_count(core.buffer(s)) >= node::kCapacity) return;
    space::set_path(core, level, sibling, slot.path_index(level));
    absorb_node(core.buffer(s), core.buffer(n));
    free_node(core, n);
    tree_delete(core, parent_offset, 0);
  }
}

void tree_delete(Core& core, std::int32_t node_offset, int index) {
  if (!space::height_ok(core)) return;
  SlotView slot = core.current();
  int n = fetch_node(core, node_offset);
  NodeBufferView buf = core.buffer(n);
  int level = buf.level();
  if (index < 0 || index >= entry_count(buf) || level < 0 || level >= slot.height()) return;
  remove_at(buf, index);
  if (level == slot.height() - 1) {
    if (level > 0 && buf.count() == 1) {
      space::set_path(core, level - 1, buf.entry(0).link(), slot.path_index(level - 1));
      free_node(core, n);
      slot.set_height(static_cast<std::int16_t>(slot.height() - 1));
      space::mark_header_dirty(core);
    }
    return;
  }
  if (buf.count() == 0) {
    free_node(core, n);
    // As in rebalance_node: a damaged parent on the same level would never end.
    const std::int32_t parent = slot.path_offset(level + 1);
    if (core.buffer(fetch_node(core, parent)).level() != level + 1) return;
    tree_delete(core, parent, slot.path_index(level + 1));
    return;
  }
  if (index >= buf.count()) {
    EntryView last = buf.entry(buf.count() - 1);
    update_separator(core, TreeKey{last.size(), last.offset()}, level + 1);
  }
  n = fetch_node(core, slot.path_offset(level));
  if (entry_count(core.buffer(n)) < kUnderflow) rebalance_node(core, n);
}

}  // namespace dbv::store
