/*
 * Drives the node cache and the free-node list directly, with no tree operation in between, and
 * checks the outcome in the buffers, the header and the bytes of the file. A node is fetched or
 * grown into a buffer, changed there, and reaches the file through a flush, an explicit write, an
 * eviction or its release. Each test builds its own file and cache, and the order of the fetches
 * decides which buffer numbers it may expect. Write failures are read from structure_write_failed,
 * since write_node and flush_nodes return nothing.
 */
#include "store/space/node_cache.h"

#include <gtest/gtest.h>

#include "store/areas/locking.h"
#include "testing/space_fixture.h"

namespace dbv::store {
namespace {

using testing::node_at;
using testing::NodeImage;
using testing::SpaceFile;

// Nodes in space the file was grown by but that never held a node: each
// read is stamped at its place.
constexpr std::int32_t kA = 5000, kB = 6000, kC = 7000, kD = 8000, kE = 9000;
// The file must reach past the last node: a read that came back short would be noted as failed,
// and write_node then writes nothing.
void grow(SpaceFile& f) { f.bytes().resize(kE + node::kGrowth, node::kGrowthFill); }

// Offsets come in buffer index order, not by recency, so a comparison also pins which buffer was
// replaced.
std::vector<std::int32_t> held(Core& core) {
  std::vector<std::int32_t> offsets;
  for (int i = 0; i < core.buffer_count(); ++i) offsets.push_back(core.buffer(i).self_offset());
  return offsets;
}

TEST(NodeCache, ReplacesTheBufferUsedLongestAgo) {
  SpaceFile f;
  grow(f);
  EXPECT_EQ(fetch_node(f.core, kA), 0);  // empty buffers first, in index order
  EXPECT_EQ(fetch_node(f.core, kB), 1);
  EXPECT_EQ(fetch_node(f.core, kC), 2);
  EXPECT_EQ(fetch_node(f.core, kA), 0);  // a hit: no load, made most recent
  // The hit on A left the ages of buffers 0 to 2 at 0, 2, 1, so buffer 1 is the oldest. Loading D
  // makes them 1, 0, 2, which sends E to buffer 2.
  EXPECT_EQ(fetch_node(f.core, kD), 1);  // B was used longest ago
  EXPECT_EQ(fetch_node(f.core, kE), 2);  // then C
  EXPECT_EQ(held(f.core), (std::vector<std::int32_t>{kA, kD, kE}));
  EXPECT_EQ(f.core.buffer(0).age(), 2);
  EXPECT_EQ(f.core.buffer(1).age(), 1);
  EXPECT_EQ(f.core.buffer(2).age(), 0);

  // The flush has to come first. Invalidating clears age and handle but not the dirty flag, so a
  // buffer still dirty would later be written under handle 0.
  flush_nodes(f.core);
  invalidate_buffers(f.core);
  // Buffer 2 still carries kE as its self_offset; only its zeroed handle keeps the search from
  // matching it.
  EXPECT_EQ(fetch_node(f.core, kE), 0);  // nothing matches an emptied buffer; index order again
  EXPECT_EQ(fetch_node(f.core, kD), 1);
}

TEST(NodeCache, AFreedBufferIsChosenBeforeAnyOther) {
  SpaceFile f;
  grow(f);
  fetch_node(f.core, kA);
  int b = fetch_node(f.core, kB);
  fetch_node(f.core, kC);
  // The ages are 2, 1, 0 here. Freeing the middle buffer leaves 2, empty, 0, and pick_victim
  // returns an empty buffer before it compares any ages.
  free_node(f.core, b);
  EXPECT_EQ(f.core.buffer(b).age(), node::kAgeEmpty);
  EXPECT_EQ(f.core.buffer(b).handle(), 0);
  EXPECT_EQ(f.core.buffer(b).self_offset(), -1);
  EXPECT_FALSE(f.core.buffer(b).dirty());
  EXPECT_EQ(f.core.buffer(0).age(), 2);  // the others keep their ages
  EXPECT_EQ(f.core.buffer(2).age(), 0);
  EXPECT_EQ(pick_victim(f.core), b);
  EXPECT_EQ(f.header().free_node_head(), kB);
  EXPECT_TRUE(f.header().dirty());
  NodeImage freed = node_at(f.bytes(), kB);  // written at once
  EXPECT_EQ(freed.kind, node::kKindFreed);
  // The list was empty before, so the freed node is also its last and links to 0.
  EXPECT_EQ(freed.next_free, 0);
}

TEST(NodeCache, TheHandleIsPartOfTheMatch) {
  SpaceFile f;
  int first = fetch_node(f.core, hdr::kFirstRoot);
  // The buffer is not marked dirty, so 111 never reaches the file and a reload would lose it.
  // Finding the first buffer again below therefore means a hit.
  f.core.buffer(first).entry(0).set_offset(111);  // told apart by a byte only this buffer has
  int area = f.open_another("B.DBV");
  int second = fetch_node(f.core, hdr::kFirstRoot);
  EXPECT_NE(first, second);
  EXPECT_EQ(f.core.buffer(second).entry(0).offset(), 0);
  f.select(0);
  EXPECT_EQ(fetch_node(f.core, hdr::kFirstRoot), first);
  f.select(area);
}

TEST(NodeCache, ForgettingAFileEmptiesOnlyItsBuffers) {
  SpaceFile f;
  int mine = fetch_node(f.core, hdr::kFirstRoot);
  int area = f.open_another("B.DBV");
  int other = fetch_node(f.core, hdr::kFirstRoot);
  // The second file is current at this point: the buffers are matched by the handle passed in, not
  // by the current area.
  forget_file_buffers(f.core, f.core.slot(0).handle());
  EXPECT_EQ(f.core.buffer(mine).age(), node::kAgeEmpty);
  EXPECT_EQ(f.core.buffer(mine).self_offset(), -1);
  EXPECT_EQ(f.core.buffer(other).self_offset(), hdr::kFirstRoot);
  EXPECT_EQ(f.core.st.current_area, area);
}

TEST(NodeCache, ANodeReadAwayFromItsPlaceIsStamped) {
  SpaceFile f;
  // A node image whose self_offset says 4000 while it stands at 1108.
  std::vector<std::uint8_t>& bytes = f.bytes();
  // A fresh file is 1108 bytes, an 86-byte header and one node of 1022, so this node starts right
  // at its end. The full image is added to keep the read from coming up short.
  bytes.resize(1108 + node::kImageSize, 0);
  store_i32(&bytes[1108 + 6], 4000);
  bytes[1108 + 5] = 0;
  store_i16(&bytes[1108 + 10], 7);
  int b = fetch_node(f.core, 1108);
  NodeBufferView buf = f.core.buffer(b);
  EXPECT_TRUE(buf.dirty());
  EXPECT_EQ(buf.self_offset(), 1108);
  EXPECT_EQ(buf.kind(), node::kKindLive);
  EXPECT_EQ(buf.count(), 7);  // the other fields stay as read

  // The root already names its own place, so it loads clean and is not written back for nothing.
  int root = fetch_node(f.core, hdr::kFirstRoot);
  EXPECT_FALSE(f.core.buffer(root).dirty());
  EXPECT_EQ(f.core.buffer(root).count(), 1);
}

TEST(NodeCache, GrowthAddsExactlyOneNodeSpaceAndTheWriteKeepsItsTail) {
  SpaceFile f;
  ASSERT_EQ(f.bytes().size(), 1108u);
  // Growing writes only fill bytes to the file. The node itself exists in the buffer alone until
  // it is written, which is why the new space is still all fill below.
  int b = new_node(f.core);
  ASSERT_GE(b, 0);
  std::vector<std::uint8_t> grown = f.bytes();
  ASSERT_EQ(grown.size(), 1108u + node::kGrowth);
  for (std::size_t i = 1108; i < grown.size(); ++i) ASSERT_EQ(grown[i], node::kGrowthFill) << i;
  NodeBufferView buf = f.core.buffer(b);
  EXPECT_EQ(buf.self_offset(), 1108);
  EXPECT_EQ(buf.kind(), node::kKindLive);
  EXPECT_TRUE(buf.dirty());
  // new_node sets the node's place and kind but leaves count and level as the buffer had them, so
  // the caller must set both.
  buf.set_count(0);
  buf.set_level(0);
  // Counted after the growth, so that the fill write is not included.
  std::uint64_t writes = f.files.writes();
  write_node(f.core, b);
  EXPECT_EQ(f.files.writes(), writes + 1);  // header and entries in one transfer
  std::vector<std::uint8_t>& after = f.bytes();
  ASSERT_EQ(after.size(), grown.size());
  EXPECT_EQ(load_i32(&after[1108 + 6]), 1108);
  for (std::size_t i = 1108 + node::kImageSize; i < after.size(); ++i) EXPECT_EQ(after[i], node::kGrowthFill);
}

TEST(NodeCache, FreedNodesAreReusedLastFreedFirstAsLiveNodes) {
  SpaceFile f;
  int x = new_node(f.core);
  std::int32_t first = f.core.buffer(x).self_offset();
  int y = new_node(f.core);
  std::int32_t second = f.core.buffer(y).self_offset();
  // After both releases the head is the second node, which links to the first, which links to 0.
  free_node(f.core, x);
  free_node(f.core, y);
  EXPECT_EQ(f.header().free_node_head(), second);
  std::size_t size = f.bytes().size();
  int again = new_node(f.core);
  EXPECT_EQ(f.core.buffer(again).self_offset(), second);
  // The freed image names its true place, so load_node does not stamp it; new_node itself has to
  // turn the kind back to live.
  EXPECT_EQ(f.core.buffer(again).kind(), node::kKindLive);
  EXPECT_EQ(f.header().free_node_head(), first);
  EXPECT_EQ(new_node(f.core) >= 0, true);
  EXPECT_EQ(f.header().free_node_head(), 0);
  EXPECT_EQ(f.bytes().size(), size);  // the file did not grow
}

// Reports a file size near the largest offset, as a file of 2 GiB would.
class HugeFiles : public testing::MemoryFiles {
 public:
  int size(int, std::uint32_t* bytes) override {
    *bytes = reported;
    return 0;
  }
  // Adding one node space gives 2^31, a single byte past the limit, so this is the smallest size
  // that must be refused.
  std::uint32_t reported = 0x7FFFFFFF - node::kGrowth + 1;
};

TEST(NodeCache, GrowthBeyondTheLargestOffsetIsRefusedWithNothingWritten) {
  SpaceFile f;
  HugeFiles huge;
  Core core(huge, f.memory, f.clock);
  // The second Core works on f's tables, so its current slot is that of a fresh file. The
  // free-node list is empty there and new_node has to try growing.
  core.node_table = f.core.node_table;
  core.area_table = f.core.area_table;
  core.tables_address = f.core.tables_address;
  std::uint64_t writes = huge.writes();
  EXPECT_EQ(new_node(core), -1);
  EXPECT_EQ(core.st.last_error, err::kFileTooLarge);
  EXPECT_EQ(huge.writes(), writes);
  core.tables_address = 0;  // the tables belong to f
}

TEST(NodeCache, AFailedNodeWriteIsNoted) {
  SpaceFile f;
  int b = fetch_node(f.core, hdr::kFirstRoot);
  // A loaded root is clean, and flush_nodes skips clean buffers.
  f.core.buffer(b).set_dirty(true);
  f.files.fail_writes(true);
  flush_nodes(f.core);
  EXPECT_TRUE(f.core.structure_write_failed);
  // write_node clears the flag before it writes, so a failed write is not tried again;
  // structure_write_failed is what remains of it.
  EXPECT_FALSE(f.core.buffer(b).dirty());
  f.files.fail_writes(false);
}

TEST(NodeCache, ADamagedLinkNeverPutsANodeOverTheHeader) {
  SpaceFile f;
  std::vector<std::uint8_t> before = f.bytes();
  // The file is long enough for a whole node at 0, so the read succeeds. After a failed read
  // write_node would return early, before it compares the offset with the header's size.
  int b = fetch_node(f.core, 0);  // the header read as a node, then changed by the tree
  f.core.buffer(b).set_count(2);
  f.core.buffer(b).set_dirty(true);
  flush_nodes(f.core);
  EXPECT_TRUE(f.core.structure_write_failed);
  EXPECT_EQ(std::vector<std::uint8_t>(f.bytes().begin(), f.bytes().begin() + 86),
            std::vector<std::uint8_t>(before.begin(), before.begin() + 86));
}

}  // namespace
}  // namespace dbv::store
