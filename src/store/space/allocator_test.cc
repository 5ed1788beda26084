#include "store/space/allocator.h"

#include <gtest/gtest.h>

#include <array>

#include "store/space/node_cache.h"
#include "store/space/tree.h"
#include "testing/space_fixture.h"

namespace dbv::store {
namespace {

using testing::SpaceFile;

// The first root node starts at 86 and holds 14 bytes of header and 84 entries of 12 bytes, so it
// ends at 86 + 14 + 1008 = 1108.
constexpr std::int32_t kFirstBlock = 1108;

// The six bytes expected at both ends of a free extent. The size counts neither the start tag's
// own six bytes nor the end tag's, so the end tag lies at offset + size.
std::vector<std::uint8_t> tag(std::int32_t size) {
  std::vector<std::uint8_t> t(6);
  store_i32(t.data(), size);
  t[4] = 0xFF;
  t[5] = 0;
  return t;
}

std::vector<std::uint8_t> six(const std::vector<std::uint8_t>& bytes, std::int32_t at) {
  return std::vector<std::uint8_t>(bytes.begin() + at, bytes.begin() + at + 6);
}

// The file without the descent path's scratch slots, which every descent rewrites.
std::vector<std::uint8_t> lasting(SpaceFile& f) {
  // Changes still buffered must reach the bytes first, or a comparison would miss them.
  f.flush();
  std::vector<std::uint8_t> b = f.bytes();
  std::fill(b.begin() + hdr::kPath, b.begin() + hdr::kPath + 30, 0);
  return b;
}

bool in_tree(SpaceFile& f, std::int32_t size, std::int32_t offset) {
  // Both size and offset must match an entry. This asks the tree alone; the tags in the file are
  // compared separately with six().
  return find_extent(f.core, TreeKey{size, offset}) == 1;
}

// A block takes 6 + max(n, 6) bytes, so requests for 0, 1 and 6 advance the end by 12 each, and
// the last one, for 7, by 13.
TEST(Allocate, ShortRequestsTakeSixBytesAndANewFileGrowsFromItsEnd) {
  SpaceFile f;
  EXPECT_EQ(f.put(0), kFirstBlock);
  EXPECT_EQ(f.put(1), kFirstBlock + 12);
  EXPECT_EQ(f.put(6), kFirstBlock + 24);
  EXPECT_EQ(f.put(7), kFirstBlock + 36);
  EXPECT_EQ(f.bytes().size(), static_cast<std::size_t>(kFirstBlock + 36 + 13));
  EXPECT_EQ(f.findings(), "");
}

// Free extents of 20 and 40, kept apart by blocks.
struct TwoExtents {
  // In a new file a is 1108 and b is 1108 + 26 + 12 = 1146. The last block of 6 keeps b's extent
  // away from the end of the file.
  TwoExtents() {
    a = f.put(20);
    f.put(6);
    b = f.put(40);
    f.put(6);
    EXPECT_TRUE(f.drop(a));
    EXPECT_TRUE(f.drop(b));
  }
  SpaceFile f;
  std::int32_t a, b;
};

TEST(Allocate, AnExactFitIsTakenWholeWithoutTags) {
  TwoExtents t;
  EXPECT_EQ(t.f.put(20), t.a);
  EXPECT_FALSE(in_tree(t.f, 20, t.a));
  EXPECT_TRUE(in_tree(t.f, 40, t.b));
  EXPECT_EQ(t.f.findings(), "");
}

TEST(Allocate, ASurplusBelowTwelveIsSkippedAndTheNextFitIsSplit) {
  TwoExtents t;
  // The first lookup finds 20, less than 10 + 12, so a second one asks for at least 22 and finds
  // 40. The rest is 40 - 10 - 6 = 24 bytes, starting 16 behind b.
  EXPECT_EQ(t.f.put(10), t.b);  // 20 would leave 4 bytes
  EXPECT_EQ(t.f.core.st.alloc_retry, 0);
  EXPECT_TRUE(in_tree(t.f, 20, t.a));
  EXPECT_TRUE(in_tree(t.f, 24, t.b + 16));
  EXPECT_FALSE(in_tree(t.f, 40, t.b));
  t.f.flush();
  EXPECT_EQ(six(t.f.bytes(), t.b + 16), tag(24));
  EXPECT_EQ(six(t.f.bytes(), t.b + 16 + 24), tag(24));  // where the old end tag stood
  EXPECT_EQ(t.f.findings(), "");
}

TEST(Allocate, ExtentsOneToElevenBytesTooLargeAreNeverUsed) {
  TwoExtents t;
  std::size_t end = t.f.bytes().size();
  // The retry asks for 29 + 12 = 41, finds only the sentinel and falls back to the end of the
  // file. The new block takes 35 bytes there, which is where the next one starts.
  EXPECT_EQ(t.f.put(29), static_cast<std::int32_t>(end));  // 40 is 11 too large
  EXPECT_TRUE(in_tree(t.f, 40, t.b));
  EXPECT_EQ(t.f.put(41), static_cast<std::int32_t>(end + 35));  // larger than every extent
  EXPECT_EQ(t.f.findings(), "");
}

TEST(Allocate, AmongEqualSizesTheLowestOffsetWins) {
  SpaceFile f;
  std::int32_t at[3];
  for (auto& a : at) {
    a = f.put(30);
    f.put(6);
  }
  // Freed from the highest offset down, so that neither the first nor the last extent released
  // could win by order of release: at[0] is freed last, yet at[1] must come second.
  for (int i = 2; i >= 0; --i) ASSERT_TRUE(f.drop(at[i]));
  EXPECT_EQ(f.put(30), at[0]);
  EXPECT_EQ(f.put(30), at[1]);
}

TEST(Release, TheLastBlockBecomesAnExtentAndTheFileKeepsItsLength) {
  SpaceFile f;
  f.put(10);
  std::int32_t last = f.put(50);
  std::size_t size = f.bytes().size();
  ASSERT_TRUE(f.drop(last));
  EXPECT_EQ(f.bytes().size(), size);
  EXPECT_TRUE(in_tree(f, 50, last));
  // The free extent touches the end of the file but is not extended to fit: 60 is more than 50, so
  // the block starts at the old end.
  EXPECT_EQ(f.put(60), static_cast<std::int32_t>(size));  // goes behind it; the extent stays
  EXPECT_TRUE(in_tree(f, 50, last));
  EXPECT_EQ(f.findings(), "");
}

TEST(Release, BetweenTwoExtentsTheThreeBecomeOne) {
  SpaceFile f;
  std::int32_t x = f.put(20), y = f.put(30), z = f.put(40);
  f.put(6);
  ASSERT_TRUE(f.drop(x));
  ASSERT_TRUE(f.drop(z));
  // y goes last so that it has a free neighbour on both sides. The two prefixes that stop being
  // boundaries add 6 bytes each, giving 102.
  ASSERT_TRUE(f.drop(y));
  std::int32_t size = 20 + 6 + 30 + 6 + 40;
  EXPECT_TRUE(in_tree(f, size, x));
  EXPECT_FALSE(in_tree(f, 20, x));
  EXPECT_FALSE(in_tree(f, 40, z));
  f.flush();
  // y's prefix now lies inside the merged extent, where six 'x' bytes are expected in its place.
  EXPECT_EQ(six(f.bytes(), y), std::vector<std::uint8_t>(6, 'x'));
  EXPECT_EQ(six(f.bytes(), x), tag(size));
  EXPECT_EQ(six(f.bytes(), x + size), tag(size));
  EXPECT_EQ(f.findings(), "");
}

TEST(Release, BeforeAnExtentItsPrefixBecomesTheStartTag) {
  SpaceFile f;
  f.put(20);
  std::int32_t y = f.put(30), z = f.put(40);
  f.put(6);
  ASSERT_TRUE(f.drop(z));
  ASSERT_TRUE(f.drop(y));
  f.flush();
  // 30 + 6 + 40 = 76: the follower's start tag turns into free space. The block before y is in
  // use, so the extent begins at y.
  EXPECT_EQ(six(f.bytes(), y), tag(76));
  EXPECT_EQ(six(f.bytes(), z), tag(40));  // the follower's old tag stays inside
  EXPECT_TRUE(in_tree(f, 76, y));
  EXPECT_EQ(f.findings(), "");
}

TEST(Release, AShortPrefixLengthCountsAsSix) {
  SpaceFile f;
  std::int32_t a = f.put(2);
  f.put(6);
  ASSERT_TRUE(f.drop(a));
  EXPECT_TRUE(in_tree(f, 6, a));
  EXPECT_EQ(f.findings(), "");
}

TEST(Release, AFreeLookingFollowerMissingFromTheTreeChangesNothing) {
  SpaceFile f;
  std::int32_t y = f.put(30), z = f.put(40);
  // Bytes 4 and 5 are what mark a free tag. The tree has no entry for z, so the release has to
  // find the mismatch before it changes anything.
  f.bytes()[z + 4] = 0xFF;  // z's prefix now looks free
  f.bytes()[z + 5] = 0;
  std::vector<std::uint8_t> before = lasting(f);
  EXPECT_FALSE(f.drop(y));
  EXPECT_EQ(f.core.st.last_error, err::kMissingExtent);
  EXPECT_EQ(lasting(f), before);
  EXPECT_FALSE(f.core.structure_write_failed);
}

// Data that ends in a free tag naming no extent: the backward lookup finds
// nothing, and the follower found before it is the entry that must go.
TEST(Release, ALookAlikeTagBeforeTheBlockLeavesTheFollowerToBeDeleted) {
  SpaceFile f;
  std::int32_t a = f.put(6);
  std::int32_t b = f.put(6), c = f.put(6);
  f.put(6);
  std::int32_t e = f.put(44);
  f.put(6);
  std::vector<std::uint8_t> look_alike = tag(44);
  std::copy(look_alike.begin(), look_alike.end(), f.bytes().begin() + a + 6);
  ASSERT_TRUE(f.drop(c));
  ASSERT_TRUE(f.drop(e));
  ASSERT_TRUE(f.drop(b));
  EXPECT_TRUE(in_tree(f, 18, b));
  EXPECT_FALSE(in_tree(f, 6, c));
  EXPECT_TRUE(in_tree(f, 44, e));
  EXPECT_EQ(f.findings(), "");
}

TEST(Release, AFailedTagWriteIsNoted) {
  SpaceFile f;
  std::int32_t a = f.put(30);
  f.put(6);
  f.files.fail_writes(true);
  // The release still reports success; the failed write shows only in structure_write_failed.
  EXPECT_TRUE(f.drop(a));
  f.files.fail_writes(false);
  EXPECT_TRUE(f.core.structure_write_failed);
}

// Reports a file size near the largest offset when told to; the bytes stay small.
class HugeFiles : public testing::MemoryFiles {
 public:
  int size(int handle, std::uint32_t* bytes) override {
    // Zero means the real size. Any other value moves the end at which the allocator would place a
    // block, without storing that many bytes.
    if (reported == 0) return MemoryFiles::size(handle, bytes);
    *bytes = reported;
    return 0;
  }
  std::uint32_t reported = 0;
};

TEST(Allocate, NothingIsPlacedBeyondTheLargestOffset) {
  HugeFiles huge;
  SpaceFile f(3, &huge);
  std::int32_t a = f.put(100);
  f.put(6);
  ASSERT_TRUE(f.drop(a));
  std::vector<std::uint8_t> before = lasting(f);
  struct Case {
    std::uint32_t size;
    std::int32_t n;
    bool placed;
  } cases[] = {
      {0x7FFFFFFF - 106, 100, true},                              // taken whole from the extent
      {0x7FFFFFFF - 106, 101, false},                             // at the end it would pass 2^31 - 1
      {0x7FFFFFFF - 107, 101, true},  {1200, 0x7FFFFFFF, false},  // never the sentinel, however large the request
      {1200, 0x7FFFFFF5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    huge.reported = c.size;
    f.core.st.last_error = 0;
    std::int32_t at = 0;
    bool placed = allocate_block(f.core, c.n, &at);
    EXPECT_EQ(placed, c.placed);
    if (placed) {
      EXPECT_TRUE(at == a || at == static_cast<std::int32_t>(c.size));
      if (at == a) {
        huge.reported = 0;
        ASSERT_TRUE(f.drop(a));
      }
    } else {
      EXPECT_EQ(f.core.st.last_error, err::kFileTooLarge);
    }
  }
  huge.reported = 0;
  EXPECT_EQ(lasting(f), before);
  EXPECT_EQ(f.core.st.alloc_retry, 0);
  // Splitting the extent near the largest offset: its rest takes the leaf
  // entry the extent leaves, so no node is added and none needs room.
  huge.reported = 0x7FFFFFFF - 2000;
  std::int32_t at = 0;
  EXPECT_TRUE(allocate_block(f.core, 40, &at));
  EXPECT_EQ(at, a);
  huge.reported = 0;
  EXPECT_TRUE(in_tree(f, 100 - 40 - 6, a + 46));
}

TEST(Release, ARefusalForWantOfNodeRoomChangesNothing) {
  HugeFiles huge;
  SpaceFile f(3, &huge);
  std::int32_t a = f.put(100);
  f.put(6);
  // 83 extents kept apart by blocks fill the root leaf beside the sentinel:
  // one more entry splits it and adds a root, two nodes the file cannot hold.
  std::vector<std::int32_t> blocks;
  for (int i = 0; i < 2 * 83; ++i) blocks.push_back(f.put(6));
  // Only the even blocks are freed; the odd ones stay in use, so 83 separate entries result.
  for (int i = 0; i < 83; ++i) ASSERT_TRUE(f.drop(blocks[static_cast<std::size_t>(2 * i)]));
  ASSERT_EQ(f.header().height(), 1);
  std::vector<std::uint8_t> before = lasting(f);
  // The 1000 bytes left are fewer than the 1008 that the 84 entries of a single node take.
  huge.reported = 0x7FFFFFFF - 1000;
  EXPECT_FALSE(f.drop(a));
  EXPECT_EQ(f.core.st.last_error, err::kFileTooLarge);
  huge.reported = 0;
  EXPECT_EQ(lasting(f), before);
}

// A five-level tree whose root is full: the root at 86 names the level-3 node
// 84 times; one node per level below leads to a leaf holding a free extent of
// 40 and the sentinel.
struct FullTree {
  FullTree() {
    std::vector<std::uint8_t>& b = f.bytes();
    // The level-3 node, two inner nodes and the leaf follow one another from 1108 in steps of
    // kGrowth. Behind them come the extent with its end tag (46 bytes) and a block in use (12
    // bytes).
    extent = static_cast<std::int32_t>(1108 + 4 * node::kGrowth);
    b.resize(static_cast<std::size_t>(extent) + 46 + 12, 0xDB);
    auto put_node = [&](std::int32_t at, int level, std::vector<std::array<std::int32_t, 3>> entries) {
      std::fill(b.begin() + at, b.begin() + at + node::kImageSize, 0);
      b[at + 4] = 1;
      b[at + 5] = node::kKindLive;
      store_i32(&b[at + 6], at);
      store_i16(&b[at + 10], static_cast<std::int16_t>(entries.size()));
      store_i16(&b[at + 12], static_cast<std::int16_t>(level));
      // An entry is three int32 values: size, offset and, in inner nodes, the child's offset.
      for (std::size_t i = 0; i < entries.size(); ++i) {
        for (int k = 0; k < 3; ++k) store_i32(&b[at + 14 + 12 * i + 4 * k], entries[i][k]);
      }
    };
    std::int32_t level3 = 1108;
    std::vector<std::array<std::int32_t, 3>> root;
    // Entries must ascend by size, then offset. Sizes of 1 sort below the requests made here, so a
    // descent goes through the sentinel entry.
    for (int i = 0; i < 83; ++i) root.push_back({1, i, level3});
    root.push_back({node::kSentinelSize, 0, level3});
    put_node(hdr::kFirstRoot, 4, root);
    for (int level = 3; level >= 1; --level) {
      std::int32_t at = 1108 + (3 - level) * static_cast<std::int32_t>(node::kGrowth);
      put_node(at, level, {{node::kSentinelSize, 0, at + static_cast<std::int32_t>(node::kGrowth)}});
    }
    put_node(1108 + 3 * node::kGrowth, 0, {{40, extent, extent}, {node::kSentinelSize, 0, 0}});
    std::vector<std::uint8_t> t = tag(40);
    std::copy(t.begin(), t.end(), b.begin() + extent);
    std::copy(t.begin(), t.end(), b.begin() + extent + 40);
    block = extent + 46;
    store_i32(&b[block], 6);
    b[block + 4] = 1;
    b[block + 5] = 3;
    f.header().set_height(5);
    f.header().set_path_offset(4, hdr::kFirstRoot);
    f.header().set_dirty(true);
    // The nodes were written straight into the bytes, so buffers filled earlier no longer match
    // the file.
    invalidate_buffers(f.core);
  }
  SpaceFile f;
  std::int32_t extent, block;
};

TEST(Allocate, AnInsertionThatWouldSplitAFullFiveLevelRootIsRefused) {
  FullTree t;
  std::vector<std::uint8_t> before = lasting(t.f);
  std::int32_t at = 0;
  // Taking 10 from 40 would insert a rest of 24. It is refused although the leaf has room for more
  // entries: the full root at height 5 is enough.
  EXPECT_FALSE(allocate_block(t.f.core, 10, &at));  // a split would insert the remainder
  EXPECT_EQ(t.f.core.st.last_error, err::kTreeFull);
  EXPECT_EQ(t.f.core.st.alloc_retry, 0);
  // This block lies directly behind the free extent, so merging would replace that entry with a
  // larger one, which is also an insertion.
  EXPECT_FALSE(release_block(t.f.core, t.block));
  EXPECT_EQ(t.f.core.st.last_error, err::kTreeFull);
  EXPECT_EQ(lasting(t.f), before);
  t.f.core.st.last_error = 0;
  EXPECT_TRUE(allocate_block(t.f.core, 40, &at));  // taking an extent whole inserts nothing
  EXPECT_EQ(at, t.extent);
  EXPECT_TRUE(allocate_block(t.f.core, 100, &at));  // nor does the end of the file
  EXPECT_EQ(t.f.core.st.last_error, 0);
}

TEST(Allocate, AnUnusableHeightIsRefused) {
  SpaceFile f;
  // Values just outside 1 to 5, and a negative one, must be refused by both allocation and
  // release.
  for (std::int16_t h : {0, 6, -1}) {
    f.header().set_height(h);
    std::int32_t at = 0;
    EXPECT_FALSE(allocate_block(f.core, 10, &at));
    EXPECT_EQ(f.core.st.last_error, err::kTreeFull);
    EXPECT_FALSE(release_block(f.core, 1108));
  }
  f.header().set_height(1);
}

}  // namespace
}  // namespace dbv::store
