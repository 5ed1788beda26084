/*
 * The tests build free-space trees in a SpaceFile, change them with tree_insert and tree_delete,
 * and compare the resulting nodes with counts worked out by hand. The pure key functions are
 * tested first, on plain byte arrays. The tree tests share one fixture, whose descent path in the
 * header is the link between calls: a search fills it, and a deletion or a look at the found entry
 * reads it before the next search overwrites it. The expected counts follow from nodes of 84
 * entries, splits into 42 and 42, and merges below 38.
 */
#include "store/space/tree.h"

#include <gtest/gtest.h>

#include "store/space/node_cache.h"
#include "store/space/tree_internal.h"
#include "testing/space_fixture.h"

namespace dbv::store {
namespace {

using testing::node_at;
using testing::NodeImage;
using testing::SpaceFile;

// The link word of each entry stays zero, since search_node reads only size and offset.
std::vector<std::uint8_t> entries_of(const std::vector<TreeKey>& keys) {
  std::vector<std::uint8_t> bytes(keys.size() * node::kEntrySize);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    store_i32(&bytes[i * 12], keys[i].size);
    store_i32(&bytes[i * 12 + 4], keys[i].offset);
  }
  return bytes;
}

TEST(CompareKeys, OrdersBySizeThenOffsetAsSignedNumbers) {
  // Read as unsigned, -1 would be the largest size and sort last.
  EXPECT_LT(compare_keys({-1, 0}, {1, 0}), 0);
  EXPECT_LT(compare_keys({5, -7}, {5, 3}), 0);
  EXPECT_GT(compare_keys({0x7FFFFFFF, 0}, {6, 0x7FFFFFFF}), 0);
  EXPECT_EQ(compare_keys({5, 3}, {5, 3}), 0);
}

TEST(SearchNode, FindsTheFirstKeyNotBelowOrTheLastEntry) {
  // Every node size, keys 10, 20, ...: each probe against the plain definition.
  for (int n = 1; n <= node::kCapacity; ++n) {
    std::vector<TreeKey> keys;
    for (int i = 0; i < n; ++i) keys.push_back({10 * (i + 1), 0});
    std::vector<std::uint8_t> bytes = entries_of(keys);
    // Steps of 5 over keys 10 apart hit each key and each gap, and also go below the first key and
    // above the last.
    for (int probe = 0; probe <= 10 * n + 10; probe += 5) {
      int expected = n - 1;
      for (int i = 0; i < n; ++i) {
        if (compare_keys(keys[i], {probe, 0}) >= 0) {
          expected = i;
          break;
        }
      }
      if (n == 1) expected = 0;
      ASSERT_EQ(search_node({probe, 0}, bytes.data(), n), expected) << "n " << n << " probe " << probe;
    }
  }
  // Equal sizes are told apart by their offsets.
  std::vector<std::uint8_t> same = entries_of({{40, 100}, {40, 200}, {40, 300}});
  EXPECT_EQ(search_node({40, 0}, same.data(), 3), 0);
  EXPECT_EQ(search_node({40, 200}, same.data(), 3), 1);
  // 201 lies above the second offset, so the search moves on to the third entry.
  EXPECT_EQ(search_node({40, 201}, same.data(), 3), 2);
}

// A tree built from synthetic entries (size 50, offsets 2000, 2020, ...),
// checked on its own: no such extents stand in the file.
class TreeTest : public ::testing::Test {
 protected:
  // The size is constant, so the offset alone decides the order and a larger i is a larger key.
  // The gap of 20 leaves room for keys in between.
  static TreeKey key(int i) { return TreeKey{50, 2000 + 20 * i}; }
  void add(TreeKey k) {
    std::uint8_t e[12];
    store_i32(e, k.size);
    store_i32(e + 4, k.offset);
    store_i32(e + 8, k.offset);
    // tree_insert returns nothing, so a refused insertion shows only in later checks.
    tree_insert(f.core, e, 0);
  }
  void add_range(int from, int to) {
    for (int i = from; i < to; ++i) add(key(i));
  }
  void erase(TreeKey k) {
    // The search is more than a check: it fills the path that tree_delete needs to find the leaf,
    // the separators above it and the parent for a merge.
    ASSERT_EQ(find_extent(f.core, k), 1) << k.size << "/" << k.offset;
    tree_delete(f.core, f.header().path_offset(0), f.header().path_index(0));
  }
  NodeImage node(std::int32_t offset) {
    // Changes sit in the node buffers until flushed, while node_at reads the file's bytes.
    f.flush();
    return node_at(f.bytes(), static_cast<std::uint32_t>(offset));
  }
  NodeImage root() { return node(f.header().path_offset(f.header().height() - 1)); }
  NodeImage child(const NodeImage& parent, int i) { return node(parent.entries.at(i).link); }
  void expect_sound() { EXPECT_EQ(f.findings(false), ""); }

  SpaceFile f;
};

TEST_F(TreeTest, AFullLeafRootSplitsIntoTwoHalvesUnderANewRoot) {
  add_range(1, 84);  // 83 entries and the sentinel fill the root
  ASSERT_EQ(root().count, 84);
  ASSERT_EQ(f.header().height(), 1);
  // The split leaves keys 1 to 42 below and 43 to 83 with the sentinel above; the retried descent
  // then puts key 0 in the lower node, making 43.
  add(key(0));  // belongs to the lower half
  EXPECT_EQ(f.header().height(), 2);
  NodeImage r = root();
  // The lower half is allocated before the new root, so the root gets the higher offset.
  EXPECT_EQ(r.self_offset, 1108 + 1030);
  EXPECT_EQ(r.level, 1);
  ASSERT_EQ(r.count, 2);
  NodeImage lower = child(r, 0);
  NodeImage upper = child(r, 1);
  EXPECT_EQ(lower.self_offset, 1108);
  EXPECT_EQ(upper.self_offset, hdr::kFirstRoot);  // the old root keeps the upper half
  EXPECT_EQ(lower.count, 43);
  EXPECT_EQ(upper.count, 42);
  EXPECT_EQ(lower.entries.front().offset, key(0).offset);
  EXPECT_EQ(r.entries[0].size, key(42).size);
  EXPECT_EQ(r.entries[0].offset, key(42).offset);
  EXPECT_EQ(r.entries[1].size, node::kSentinelSize);
  EXPECT_EQ(upper.entries.back().size, node::kSentinelSize);
  // All three nodes are still held by the three buffers.
  std::vector<std::int32_t> held;
  for (int i = 0; i < f.core.buffer_count(); ++i) held.push_back(f.core.buffer(i).self_offset());
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<std::int32_t>{86, 1108, 2138}));
  expect_sound();
}

TEST_F(TreeTest, SplitsCascadeToTheRootAndTheEntryStillLands) {
  int i = 0;
  while (f.header().height() < 3) add(key(i++));
  // Ascending keys split the last leaf at the 84th key and then every 42 keys. The 84th split, at
  // the 3570th key, finds the level above full with 84 entries and splits that too.
  NodeImage r = root();
  EXPECT_EQ(r.level, 2);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(child(r, 0).count, 42);
  EXPECT_EQ(child(r, 1).count, 43);  // the separator of the leaf split went into the new upper half
  expect_sound();
  // This is the key whose insertion set off the cascade; it went in on a fresh descent afterwards.
  EXPECT_EQ(find_extent(f.core, key(i - 1)), 1);
  EXPECT_EQ(find_extent(f.core, key(0)), 1);
}

TEST_F(TreeTest, RemovingALastKeyUpdatesTheSeparatorsTwoLevelsUp) {
  int i = 0;
  while (f.header().height() < 3) add(key(i++));
  // The largest key of this subtree, key 1763, stands in its last leaf, in this node and in the
  // root.
  NodeImage parent = child(root(), 0);  // not on the rightmost path
  NodeImage leaf = child(parent, parent.count - 1);
  TreeKey last{leaf.entries.back().size, leaf.entries.back().offset};
  TreeKey before{leaf.entries[leaf.count - 2].size, leaf.entries[leaf.count - 2].offset};
  ASSERT_EQ(root().entries[0].offset, last.offset);
  // The leaf drops from 42 to 41 entries, too many for a merge, so only separators change.
  erase(last);
  EXPECT_EQ(root().entries[0].offset, before.offset);
  EXPECT_EQ(child(root(), 0).entries.back().offset, before.offset);
  expect_sound();
}

TEST_F(TreeTest, AnUnderfullNodeMergesWithItsLeftSibling) {
  add_range(0, 126);  // leaves of 42, 42 and 42 + the sentinel
  NodeImage r = root();
  ASSERT_EQ(r.count, 3);
  std::int32_t left = r.entries[0].link, middle = r.entries[1].link;
  for (int k = 42; k < 46; ++k) erase(key(k));
  EXPECT_EQ(node(middle).count, 38);  // not yet below 38
  // The 37 entries left and the sibling's 42 make 79, which is below 84, so the nodes merge.
  erase(key(46));
  EXPECT_EQ(node(middle).count, 79);
  EXPECT_EQ(node(middle).entries.front().offset, key(0).offset);
  EXPECT_EQ(f.header().free_node_head(), left);
  EXPECT_EQ(root().count, 2);
  expect_sound();
}

TEST_F(TreeTest, TheLeftmostChildMergesWithItsRightSibling) {
  add_range(0, 126);
  NodeImage r = root();
  std::int32_t left = r.entries[0].link, middle = r.entries[1].link;
  for (int k = 0; k < 5; ++k) erase(key(k));
  EXPECT_EQ(f.header().free_node_head(), left);
  NodeImage merged = node(middle);
  EXPECT_EQ(merged.count, 79);
  EXPECT_EQ(merged.entries.front().offset, key(5).offset);
  EXPECT_EQ(root().count, 2);
  // The right node survives because it holds the larger keys: its separator stays valid, and only
  // the entry before it is removed.
  EXPECT_EQ(root().entries[0].link, middle);
  expect_sound();
}

TEST_F(TreeTest, ANodeStaysSmallWhenItsSiblingHasNoRoomAndIsFreedWhenEmpty) {
  add_range(0, 126);
  NodeImage r = root();
  std::int32_t left = r.entries[0].link, middle = r.entries[1].link;
  // The left leaf grows to 83 with keys between its own.
  for (int k = 0; k < 41; ++k) add(TreeKey{50, key(k).offset + 10});
  ASSERT_EQ(node(left).count, 83);
  for (int k = 42; k < 83; ++k) erase(key(k));
  // A merge needs a sum below 84, and 1 + 83 is exactly 84.
  EXPECT_EQ(node(middle).count, 1);  // 83 + 1 entries would not fit one node
  EXPECT_EQ(node(left).count, 83);
  // An empty node skips the merge: it is freed and its entry in the root deleted.
  erase(key(83));
  EXPECT_EQ(f.header().free_node_head(), middle);
  EXPECT_EQ(root().count, 2);
  EXPECT_EQ(root().entries[0].link, left);
  expect_sound();
}

TEST_F(TreeTest, ARootLeftWithOneEntryCollapses) {
  add_range(1, 84);
  add(key(0));
  ASSERT_EQ(f.header().height(), 2);
  // Taken now, because root() names another node after the collapse.
  std::int32_t old_root = root().self_offset;
  for (int k = 0; k < 6; ++k) erase(key(k));  // 43 - 6 < 38: the lower half merges into the upper
  EXPECT_EQ(f.header().height(), 1);
  // The merge leaves the root one entry, so its only child becomes the root again.
  EXPECT_EQ(f.header().path_offset(0), hdr::kFirstRoot);
  EXPECT_EQ(f.header().free_node_head(), old_root);
  EXPECT_EQ(node(old_root).next_free, 1108);  // the lower half was freed first
  NodeImage r = root();
  EXPECT_EQ(r.level, 0);
  EXPECT_EQ(r.count, 79);
  expect_sound();
}

TEST_F(TreeTest, FindFitTakesTheSmallestLargeEnoughAtTheLowestOffset) {
  for (TreeKey k : {TreeKey{30, 5000}, TreeKey{20, 7000}, TreeKey{30, 3000}, TreeKey{60, 1500}}) add(k);
  struct Case {
    std::int32_t wanted;
    int exact;
    std::int32_t size, offset;
  } cases[] = {
      {20, 1, 20, 7000}, {21, 0, 30, 3000}, {30, 1, 30, 3000}, {31, 0, 60, 1500}, {61, 0, node::kSentinelSize, 0},
      {6, 0, 20, 7000}};
  for (const Case& c : cases) {
    EXPECT_EQ(find_fit(f.core, c.wanted), c.exact) << c.wanted;
    // The path still points at the entry find_fit chose.
    NodeBufferView leaf = f.core.buffer(fetch_node(f.core, f.header().path_offset(0)));
    EntryView e = leaf.entry(f.header().path_index(0));
    EXPECT_EQ(e.size(), c.size) << c.wanted;
    // The sentinel's offset is not compared; the 0 in its row is a filler.
    if (c.size != node::kSentinelSize) {
      EXPECT_EQ(e.offset(), c.offset) << c.wanted;
    }
  }
}

TEST_F(TreeTest, AFiveLevelTreeWithAFullRootCannotGrow) {
  EXPECT_TRUE(tree_can_grow(f.core));
  f.header().set_height(5);
  // The path slot of the fifth level must name the root, since tree_can_grow fetches it from
  // there.
  f.header().set_path_offset(4, hdr::kFirstRoot);
  NodeBufferView r = f.core.buffer(fetch_node(f.core, hdr::kFirstRoot));
  r.set_count(83);
  EXPECT_TRUE(tree_can_grow(f.core));
  r.set_count(84);
  EXPECT_FALSE(tree_can_grow(f.core));
  // A height above five is refused whatever the root's count.
  f.header().set_height(6);
  EXPECT_FALSE(tree_can_grow(f.core));
  invalidate_buffers(f.core);
  f.header().set_height(1);
}

}  // namespace
}  // namespace dbv::store
