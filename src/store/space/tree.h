// The free-space tree: a B+-tree of TreeNodes whose leaves list every free
// extent of the file, keyed by (size, offset) ascending as signed 32-bit.
#pragma once

#include <cstdint>
#include <span>

#include "store/core.h"

namespace dbv::store {

struct TreeKey {
  std::int32_t size = 0;
  std::int32_t offset = 0;
};

int compare_keys(TreeKey a, TreeKey b);
// Index of the first of the n entries whose key is not below `key`; n - 1 when
// every key is below it. REQUIRES: n >= 1.
int search_node(TreeKey key, const std::uint8_t* entries, int n);
// Buffer of the node reached at `level`; fills the descent path in the header.
int descend(Core& core, TreeKey key, int level);
// 1 when a leaf entry with exactly this key exists; the path points at it or
// at the place it would take.
int find_extent(Core& core, TreeKey key);
// 1 when the entry found has exactly `wanted` as size; the path points at the
// smallest extent not below it (the sentinel when none is large enough).
int find_fit(Core& core, std::int32_t wanted);
// REQUIRES: tree_can_grow(core) (a five-level tree with a full root cannot split).
void tree_insert(Core& core, const std::uint8_t entry[12], int level);
void tree_delete(Core& core, std::int32_t node_offset, int index);
// How many new nodes inserting `key` would take, in the tree as it stands but
// for one entry fewer in each leaf named in `losing` (entries to be deleted
// first); the descent path is left as it was.
int nodes_to_insert(Core& core, TreeKey key, std::span<const std::int32_t> losing);
// False when an insertion might have to split a five-level root (the header
// has no slot for a sixth level), or when the height is outside 1 to 5.
bool tree_can_grow(Core& core);

}  // namespace dbv::store
