// The free-space tree: key order, descent and insertion with splits.
//
// Each internal entry carries its child's largest key, so a descent takes at
// every level the first child whose largest key is not below the search key
// and reaches the leaf that holds the first key not below it.
#include "store/space/tree.h"

#include <algorithm>
#include <cstring>

#include "store/space/node_cache.h"
#include "store/space/space_internal.h"
#include "store/space/tree_internal.h"

namespace dbv::store {

using space::entry_count;

namespace {
constexpr int kHalf = 42;

TreeKey key_at(const std::uint8_t* entries, int i) {
  const std::uint8_t* e = entries + node::kEntrySize * i;
  return TreeKey{load_i32(e + node::kEntryKeySize), load_i32(e + node::kEntryOffset)};
}
}  // namespace

int compare_keys(TreeKey a, TreeKey b) {
  if (a.size != b.size) return a.size < b.size ? -1 : 1;
  if (a.offset != b.offset) return a.offset < b.offset ? -1 : 1;
  return 0;
}

int search_node(TreeKey key, const std::uint8_t* entries, int n) {
  int base = 0;
  while (n > 1) {
    int h = n / 2;
    int c = compare_keys(key, key_at(entries, base + h - 1));
    if (c == 0) return base + h - 1;
    if (c < 0) {
      n -= h;
    } else {
      base += h;
      n -= h;
    }
  }
  return base;
}

int descend(Core& core, TreeKey key, int level) {
  SlotView slot = core.current();
  // Callers check the height; a damaged one still never leaves the path's five slots.
  int i = std::clamp<int>(slot.height(), 1, hdr::kMaxLevels) - 1;
  level = std::clamp(level, 0, i);
  std::int32_t offset = slot.path_offset(i);
  int b = -1;
  for (; i >= level; --i) {
    b = fetch_node(core, offset);
    NodeBufferView buf = core.buffer(b);
    int j = search_node(key, buf.entries(), std::max(entry_count(buf), 1));
    space::set_path(core, i, offset, static_cast<std::int16_t>(j));
    offset = buf.entry(j).link();
  }
  return b;
}

int find_extent(Core& core, TreeKey key) {
  NodeBufferView buf = core.buffer(descend(core, key, 0));
  EntryView e = buf.entry(core.current().path_index(0));
  return e.size() == key.size && e.offset() == key.offset ? 1 : 0;
}

int find_fit(Core& core, std::int32_t wanted) {
  NodeBufferView buf = core.buffer(descend(core, TreeKey{wanted, 0}, 0));
  return buf.entry(core.current().path_index(0)).size() == wanted ? 1 : 0;
}

bool tree_can_grow(Core& core) {
  if (!space::height_ok(core)) return false;
  SlotView slot = core.current();
  if (slot.height() < hdr::kMaxLevels) return true;
  NodeBufferView root = core.buffer(fetch_node(core, slot.path_offset(hdr::kMaxLevels - 1)));
  return entry_count(root) < node::kCapacity;
}

int nodes_to_insert(Core& core, TreeKey key, std::span<const std::int32_t> losing) {
  SlotView slot = core.current();
  const int height = std::clamp<int>(slot.height(), 1, hdr::kMaxLevels);
  // The nodes on the key's path, leaf first: each full one splits once the
  // one below it has, and a full root adds a new root too.
  int full[hdr::kMaxLevels] = {};
  std::int32_t offset = slot.path_offset(height - 1);
  for (int i = height - 1; i >= 0; --i) {
    NodeBufferView buf = core.buffer(fetch_node(core, offset));
    // A node of another level: the tree is damaged, and anything may split.
    if (buf.level() != i) return height + 1;
    int count = entry_count(buf);
    if (i == 0) count -= static_cast<int>(std::count(losing.begin(), losing.end(), offset));
    full[i] = count >= node::kCapacity ? 1 : 0;
    offset = buf.entry(search_node(key, buf.entries(), std::max(entry_count(buf), 1))).link();
  }
  int splits = 0;
  while (splits < height && full[splits] != 0) ++splits;
  return splits == height ? splits + 1 : splits;
}

void insert_at(NodeBufferView node, int i, const std::uint8_t entry[12]) {
  int n = entry_count(node);
  std::uint8_t* at = node.entries() + node::kEntrySize * i;
  std::memmove(at + node::kEntrySize, at, static_cast<std::size_t>(node::kEntrySize * (n - i)));
  std::memcpy(at, entry, node::kEntrySize);
  node.set_count(static_cast<std::int16_t>(n + 1));
  node.set_dirty(true);
}

// The new node takes the lower half, so the entry naming `a` in its parent
// stays valid. False when the root is at the deepest level the header can hold.
bool split_node(Core& core, int a) {
  SlotView slot = core.current();
  NodeBufferView old_node = core.buffer(a);
  bool is_root = old_node.level() == slot.height() - 1;
  if (is_root && slot.height() >= hdr::kMaxLevels) return false;
  // A level field that names no level of the tree: the node is damaged, and
  // passing its separator up would never end.
  if (old_node.level() < 0 || old_node.level() >= std::min<int>(slot.height(), hdr::kMaxLevels)) return false;
  int b = new_node(core);
  if (b < 0) return false;
  NodeBufferView lower = core.buffer(b);
  lower.set_count(kHalf);
  lower.set_level(old_node.level());
  std::memcpy(lower.entries(), old_node.entries(), node::kEntrySize * kHalf);
  std::memmove(old_node.entries(), old_node.entries() + node::kEntrySize * kHalf, node::kEntrySize * kHalf);
  old_node.set_count(kHalf);
  old_node.set_dirty(true);
  lower.set_dirty(true);

  std::uint8_t separator[node::kEntrySize];
  std::memcpy(separator, lower.entry(kHalf - 1).bytes(), node::kEntrySize);
  store_i32(separator + node::kEntryLink, lower.self_offset());
  if (!is_root) {
    tree_insert(core, separator, old_node.level() + 1);
    return true;
  }
  int r = new_node(core);
  if (r < 0) return false;
  NodeBufferView root = core.buffer(r);
  slot.set_height(static_cast<std::int16_t>(slot.height() + 1));
  root.set_count(2);
  root.set_level(static_cast<std::int16_t>(slot.height() - 1));
  std::memcpy(root.entry(0).bytes(), separator, node::kEntrySize);
  // The old root keeps the sentinel: its last key names it on the rightmost path.
  std::memcpy(root.entry(1).bytes(), old_node.entry(kHalf - 1).bytes(), 8);
  root.entry(1).set_link(old_node.self_offset());
  root.set_dirty(true);
  slot.set_path_offset(slot.height() - 1, root.self_offset());
  space::mark_header_dirty(core);
  return true;
}

void tree_insert(Core& core, const std::uint8_t entry[12], int level) {
  TreeKey key{load_i32(entry + node::kEntryKeySize), load_i32(entry + node::kEntryOffset)};
  // On a damaged file the height may name more levels than the path has slots.
  level = std::clamp(level, 0, std::clamp<int>(core.current().height(), 1, hdr::kMaxLevels) - 1);
  // At most one split per level, then the insertion by a fresh descent.
  for (int attempt = 0; attempt <= hdr::kMaxLevels + 1; ++attempt) {
    int b = descend(core, key, level);
    NodeBufferView target = core.buffer(b);
    // A node on the path whose level field is another level is damaged:
    // splitting it would pass the separator back to the same level for ever.
    if (target.level() != level) return;
    if (entry_count(target) < node::kCapacity) {
      insert_at(target, core.current().path_index(level), entry);
      return;
    }
    if (!split_node(core, b)) return;
  }
}

}  // namespace dbv::store
