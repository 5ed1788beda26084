// The internal steps of insertion and deletion in the free-space tree.
#pragma once

#include <cstdint>

#include "store/core.h"
#include "store/space/tree.h"

namespace dbv::store {

// REQUIRES: 0 <= i <= count < 84.
void insert_at(NodeBufferView node, int i, const std::uint8_t entry[12]);
// REQUIRES: 0 <= i < count.
void remove_at(NodeBufferView node, int i);
// Splits the full node in buffer `a` into two halves of 42.
bool split_node(Core& core, int a);
void update_separator(Core& core, TreeKey key, int level);
void rebalance_node(Core& core, int n);
// dst takes src's entries in front of its own.
void absorb_node(NodeBufferView dst, NodeBufferView src);

}  // namespace dbv::store
