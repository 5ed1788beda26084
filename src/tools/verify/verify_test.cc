/*
 * Tests the verifier on one generated file and on damaged copies of it. The file is built once for
 * the suite and shared, so a test must copy it before changing a byte. The untouched file has to
 * be sound and tiled without gaps, each listed damage has to give a finding with the right offset
 * and phrase, and random damage must keep the findings within their limit. The damages write to
 * raw header and node positions, so they depend on the file layout.
 */
#include "tools/verify/verify.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "format/bytes.h"
#include "testing/space_fixture.h"

namespace dbv::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::size_t at, std::int32_t v) { format::store_i32(b.data() + at, v); }
std::int32_t get32(const Bytes& b, std::size_t at) { return format::load_i32(b.data() + at); }

// A sound file with a two-level tree, value blocks, free extents and a freed node.
class SoundFile : public ::testing::Test {
 protected:
  // Puts 400 values of 20 to 26 bytes, then drops those with an even index and the odd ones below
  // 60. Indexes 0 to 60 are thus all gone, while further on every second value remains.
  static void SetUpTestSuite() {
    testing::SpaceFile f;
    std::vector<std::int32_t> blocks;
    for (int i = 0; i < 400; ++i) blocks.push_back(f.put(20 + i % 7));
    for (int i = 0; i < 400; i += 2) f.drop(blocks[i]);
    for (int i = 1; i < 60; i += 2) f.drop(blocks[i]);
    // Taking the smallest extents whole empties the first leaves until one merges.
    for (int i = 0; i < 200 && f.header().free_node_head() == 0; ++i) f.put(20 + i / 30);
    f.flush();
    // The bytes are copied because f ends with this function while the tests still need them.
    file_ = new Bytes(f.bytes());
  }
  static void TearDownTestSuite() { delete file_; }

  // Only regions of the wanted kind use up skip, since the kind is tested first: skip 3 gives the
  // fourth one. The reference points into r, which must outlive it.
  static const Region& first(const Report& r, RegionKind kind, std::size_t skip = 0) {
    for (const Region& g : r.regions) {
      if (g.kind == kind && skip-- == 0) return g;
    }
    throw std::runtime_error("no such region");
  }
  static Bytes* file_;
};
Bytes* SoundFile::file_ = nullptr;

TEST_F(SoundFile, IsSoundAndTiledInFileOrder) {
  Report r = verify_dbv(*file_);
  ASSERT_TRUE(r.sound()) << r.findings.front().sentence;
  EXPECT_EQ(r.height, 2);
  EXPECT_GE(r.freed_nodes, 1u);
  EXPECT_GT(r.free_extents, 50u);
  EXPECT_GT(r.value_blocks, 50u);
  ASSERT_GE(r.regions.size(), 3u);
  EXPECT_EQ(r.regions[0].kind, RegionKind::kHeader);
  EXPECT_EQ(r.regions[1].kind, RegionKind::kNode);
  EXPECT_EQ(r.regions[1].length, 1022u);
  // Each region must start where the one before it ended, so a gap and an overlap both fail, and
  // the last must end at the file's size.
  std::uint64_t end = 0;
  for (const Region& g : r.regions) {
    EXPECT_EQ(g.offset, end);
    end = g.offset + static_cast<std::uint64_t>(g.length);
  }
  EXPECT_EQ(end, file_->size());
  const Region& block = first(r, RegionKind::kBlock);
  EXPECT_EQ(block.counter, 1);
  EXPECT_EQ(block.type, 3);
}

// One way to break the file. The callback gets the report of the sound file, because the regions
// it picks must be located before the damage.
struct Damage {
  const char* name;
  // Changes the bytes; returns the offset the finding must name.
  std::function<std::uint32_t(Bytes&, const Report&)> apply;
  const char* phrase;
};

// A leaf that is not the rightmost: the root's first child.
std::uint32_t first_leaf(const Bytes& b) { return static_cast<std::uint32_t>(get32(b, get32(b, 54) + 14 + 8)); }

TEST_F(SoundFile, EachDamageIsReportedWhereItIs) {
  const Damage damages[] = {
      {"FlippedKeyByte",
       [](Bytes& b, const Report&) {
         std::uint32_t leaf = first_leaf(b);
         // Entries are 12 bytes long and start 14 bytes into the node, so this is the top byte of
         // entry 5's size. The flipped bit adds 1073741824 to a small size, and entry 6 is then no
         // longer above it.
         b[leaf + 14 + 12 * 5 + 3] ^= 0x40;
         return leaf;
       },
       "is not above"},
      {"CountBeyond84",
       [](Bytes& b, const Report&) {
         std::uint32_t leaf = first_leaf(b);
         b[leaf + 10] = 90;
         return leaf;
       },
       "count 90, more than 84"},
      {"SeparatorOff",
       [](Bytes& b, const Report&) {
         std::uint32_t root = static_cast<std::uint32_t>(get32(b, 54));
         // Changes the offset in the root's first key, so it differs from the last key of the
         // first child. The finding stands at the root, which holds the separator.
         b[root + 14 + 4] ^= 1;
         return root;
       },
       "separator"},
      {"ExtentMissingFromTree",
       [](Bytes& b, const Report& r) {
         const Region& g = first(r, RegionKind::kBlock, 3);
         b[g.offset + 4] = 0xFF;
         b[g.offset + 5] = 0;
         // Repeats the altered first six bytes as the end tag, so the former block reads as a
         // whole free extent that the tree does not list.
         std::copy(b.begin() + g.offset, b.begin() + g.offset + 6, b.begin() + g.offset + g.value_length);
         return g.offset;
       },
       "is missing from the free-space tree"},
      {"LeafEntryWithoutExtent",
       [](Bytes& b, const Report& r) {
         const Region& g = first(r, RegionKind::kFreeExtent, 4);
         // Overwrites the free mark of the fifth extent, while its leaf entry stays in the tree.
         b[g.offset + 4] = 1;
         b[g.offset + 5] = 3;
         return g.offset;
       },
       "names no free extent"},
      {"BrokenEndTag",
       [](Bytes& b, const Report& r) {
         const Region& g = first(r, RegionKind::kFreeExtent, 2);
         b[g.offset + g.value_length + 4] = 0x7F;
         return g.offset;
       },
       "broken end tag"},
      {"CycleInTheFreeNodeList",
       [](Bytes& b, const Report&) {
         std::int32_t head = get32(b, 42);
         // Makes the first freed node its own successor, so the second step comes back to the same
         // offset.
         put32(b, static_cast<std::size_t>(head), head);
         return static_cast<std::uint32_t>(head);
       },
       "cycle"},
      {"FreedNodeForgotten",
       [](Bytes& b, const Report&) {
         std::int32_t head = get32(b, 42);
         // Empties the list by clearing its head, which leaves the node itself in neither set.
         put32(b, 42, 0);
         return static_cast<std::uint32_t>(head);
       },
       "neither in the tree nor on the free-node list"},
      {"Truncated",
       [](Bytes& b, const Report& r) {
         b.resize(b.size() - 3);
         return r.regions.back().offset;
       },
       "end"},
      {"ExtentBeyondTheEnd",
       [](Bytes& b, const Report&) {
         // The largest key but the sentinel, in the rightmost leaf, moved past the end.
         std::size_t node = static_cast<std::size_t>(get32(b, 54));
         while ((b[node + 12] | b[node + 13] << 8) != 0) {  // down to level 0
           const std::size_t count = static_cast<std::size_t>(b[node + 10]);
           node = static_cast<std::size_t>(get32(b, node + 14 + 12 * (count - 1) + 8));
         }
         // The last entry of this leaf is the sentinel, so count - 2 is the largest real key.
         const std::size_t entry = node + 14 + 12 * (static_cast<std::size_t>(b[node + 10]) - 2);
         const auto beyond = static_cast<std::int32_t>(b.size() + 100);
         // Offset and link move together, as a leaf entry needs them equal. A larger offset also
         // keeps the key above its predecessor, so the order still holds. The finding carries the
         // entry's own offset, which lies beyond the file.
         put32(b, entry + 4, beyond);
         put32(b, entry + 8, beyond);
         return static_cast<std::uint32_t>(beyond);
       },
       "names space beyond the end of the file"},
      {"BadSignature",
       [](Bytes& b, const Report&) {
         b[2] = 1;
         return 0u;
       },
       "signature"},
      {"HeightOutOfRange",
       [](Bytes& b, const Report&) {
         b[40] = 9;
         return 40u;
       },
       "outside 1 to 5"},
  };
  Report sound = verify_dbv(*file_);
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    Bytes b = *file_;
    std::uint32_t where = d.apply(b, sound);
    Report r = verify_dbv(b);
    bool seen = false;
    std::string all;
    for (const Finding& f : r.findings) {
      all += std::to_string(f.offset) + ": " + f.sentence + "\n";
      // Offset and phrase must match in the same finding; further findings caused by the same
      // damage are allowed.
      seen = seen || (f.offset == where && f.sentence.find(d.phrase) != std::string::npos);
    }
    EXPECT_TRUE(seen) << "expected at " << where << ":\n" << all;
  }
}

TEST_F(SoundFile, NoDamageMakesItCrashOrHang) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    Bytes b = *file_;
    int flips = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < flips; ++i) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
    // The cut comes after the flips, which need a size above 0 for their remainder. It can leave
    // fewer bytes than a header, or none.
    if (round % 3 == 0) b.resize(rng() % b.size());
    Report r = verify_dbv(b);
    // The extra one is the closing line that counts the dropped findings.
    EXPECT_LE(r.findings.size(), VerifyOptions{}.max_findings + 1);
  }
  // Two lengths are shorter than the 86-byte header, 86 leaves the header alone, and 1107 is one
  // byte short of the header and the first node, 86 + 1022 = 1108.
  for (std::size_t n : {0, 5, 86, 100, 1107}) {
    Bytes b(file_->begin(), file_->begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(verify_dbv(b).sound()) << n;
  }
}

}  // namespace
}  // namespace dbv::tools
