// dbv repair on real files damaged in the ways files get damaged: each is
// rebuilt to a file the check finds sound, in which every value that was
// readable before the damage still reads, through its old pointer, with the
// store's own V_RETRIEVE; and the repaired file then serves a random workload.
#include "tools/repair/repair.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <span>

#include "store/state/bytes.h"
#include "testing/temp_store.h"
#include "tools/verify/verify.h"

namespace dbv::tools {
namespace {

using testing::C;
using testing::L;
using testing::Nil;
using testing::TempDir;
using testing::TempStore;
using Bytes = std::vector<std::uint8_t>;

// A value that is expected to outlive the damage. The offset is decoded from the pointer, so that
// it can be compared with the regions and unplaced offsets the tools report.
struct Live {
  std::string pointer;
  Item value;
  std::uint32_t offset = 0;
};

// The same number gives the same value, so an expected value can be made again instead of being
// kept. 7 gives the logical false (7 % 5 is 2, and 7 is odd), 4 a text of 153 letters 'e' (5 +
// 148).
Item value_for(int i) {
  switch (i % 5) {
    case 0: return Item::Number(i * 1.5);
    case 1: return Item::Date("20261222");
    case 2: return Item::Logical(i % 2 == 0);
    case 3: {
      Item a = Item::NewArray(3);
      (*a.array())[0] = Item::Character("element " + std::to_string(i));
      (*a.array())[1] = Item::Number(i);
      (*a.array())[2] = Item::Logical(true);
      return a;
    }
    default: return Item::Character(std::string(5 + (i * 37) % 300, static_cast<char>('a' + i % 26)));
  }
}

// The low seven bits of each offset byte stand in characters 0 to 3, and their top bits are
// gathered in bits 0 to 3 of character 5. For offset 496, character 0 gives 0x70, bit 0 of
// character 5 adds 0x80, and character 1 gives 0x01: 0xF0 + 0x100.
std::uint32_t offset_of(const std::string& pointer) {
  std::uint32_t o = 0;
  std::uint8_t high = static_cast<std::uint8_t>(pointer[5]);
  for (int k = 0; k < 4; ++k) {
    std::uint8_t b = static_cast<std::uint8_t>(pointer[static_cast<std::size_t>(k)] & 0x7F) | (((high >> k) & 1) << 7);
    o |= static_cast<std::uint32_t>(b) << (8 * k);
  }
  return o;
}

// A file that has lived: a tree of two levels, freed nodes on the list, free
// extents between values of every simple type and arrays.
std::vector<Live> make_file(TempStore& s, const std::string& path) {
  s.call("V_COMMIT", {L(false)});  // a test file needs no durability, and syncs are slow
  s.call("V_JOURNAL", {L(false)});
  s.call("V_USE", {C(path), Nil(), Nil(), L(true)});
  std::vector<std::string> scratch;
  // These 700 values are all released again and exist only to work the tree: the first test
  // asserts a height of at least 2 and a free-node list that is not empty.
  for (int i = 0; i < 700; ++i)
    scratch.push_back(s.call("V_REP", {C(std::string(40 + i % 50, 'z')), C("      ")}).text());
  for (std::size_t i = 0; i < scratch.size(); i += 2) s.call("V_DELETE", {C(scratch[i])});
  for (std::size_t i = 1; i < scratch.size(); i += 2) s.call("V_DELETE", {C(scratch[i])});
  std::vector<Live> live;
  std::vector<std::string> all;
  for (int i = 0; i < 260; ++i) all.push_back(s.call("V_REP", {value_for(i), C("      ")}).text());
  // Only even numbers live on, so live[k] holds value_for(2 * k) and there are 130 of them. The
  // damages below pick their values by that index.
  for (int i = 0; i < 260; ++i) {
    if (i % 2 == 1) {
      s.call("V_DELETE", {C(all[static_cast<std::size_t>(i)])});
    } else {
      live.push_back(Live{all[static_cast<std::size_t>(i)], value_for(i), offset_of(all[static_cast<std::size_t>(i)])});
    }
  }
  s.call("V_CLOSEALL");
  return live;
}

bool reads_back(TempStore& s, const Live& v) {
  if (v.value.type() == ItemType::kArray) {
    // An array is judged by its count, the 3 elements value_for gives it.
    return s.call("V_ARRSTART", {C(v.pointer)}).number() == 3 && s.last_error() == 0;
  }
  Item got = s.call("V_RETRIEVE", {C(v.pointer)});
  if (s.last_error() != 0 || got.type() != v.value.type()) return false;
  if (got.type() == ItemType::kCharacter) return got.text() == v.value.text();
  if (got.type() == ItemType::kNumeric) return got.number() == v.value.number();
  if (got.type() == ItemType::kLogical) return got.logical() == v.value.logical();
  // The type left over is the date, compared as text.
  return got.text() == v.value.text();
}

Report check(const Bytes& b) { return verify_dbv(std::span(b.data(), b.size())); }

Bytes read_bytes(const TempDir& dir, const std::string& name) {
  std::string s = dir.read(name);
  return Bytes(s.begin(), s.end());
}
void write_bytes(const TempDir& dir, const std::string& name, const Bytes& b) {
  dir.write(name, std::string(b.begin(), b.end()));
}

// Keeps the order in which the check lists its regions, which the damages rely on when they pick
// an extent by index.
std::vector<Region> regions_of(const Bytes& b, RegionKind kind) {
  std::vector<Region> out;
  for (const Region& r : check(b).regions) {
    if (r.kind == kind) out.push_back(r);
  }
  return out;
}

// Gives the first node, other than the one at 86, whose 16-bit field at byte 12 is zero. 0 means
// that there is none; the damages use the result untested, so make_file must yield such a node.
std::uint32_t a_leaf(const Bytes& b) {
  for (const Region& r : regions_of(b, RegionKind::kNode)) {
    if (r.offset != 86 && store::load_i16(&b[r.offset + 12]) == 0) return r.offset;
  }
  return 0;
}

// One way to spoil a sound file. The offsets `apply` returns are excused from reading back but
// must each turn up among the unplaced regions; every other live value must still read.
struct Damage {
  std::string name;
  // Damages the file; returns the offsets of the live values it destroyed.
  std::function<std::set<std::uint32_t>(Bytes&, const std::vector<Live>&)> apply;
  bool unplaced = false;  // leaves bytes repair must keep out of the free space
};

std::vector<Damage> damages() {
  return {
      {"FlippedByteInANodeEntry",
       [](Bytes& b, const std::vector<Live>&) {
         // The flipped byte is byte 51 of the node (14 + 36 + 1). An exclusive or changes the byte
         // whatever it held, where a fixed value might already be there.
         b[a_leaf(b) + 14 + 12 * 3 + 1] ^= 0x40;
         // Empty, since the damage touches a node and no value: repair may not lose any.
         return std::set<std::uint32_t>{};
       }},
      {"FlippedByteInANodeHeader",
       [](Bytes& b, const std::vector<Live>&) {
         b[a_leaf(b) + 7] ^= 0x10;  // its own offset
         return std::set<std::uint32_t>{};
       }},
      {"LostNode",
       [](Bytes& b, const std::vector<Live>&) {
         // The root's first child link names the header: that leaf is reached by nothing.
         std::int32_t root = store::load_i32(&b[48 + 6 * (store::load_i16(&b[40]) - 1)]);
         store::store_i32(&b[static_cast<std::uint32_t>(root) + 14 + 8], 0);
         return std::set<std::uint32_t>{};
       }},
      {"CycleInTheFreeNodeList",
       [](Bytes& b, const std::vector<Live>&) {
         // Follows the links to the node whose link is 0 and points it back at the head: A, B, C,
         // end becomes A, B, C, A. The list must not be empty, or the bytes at offset 0 would be
         // changed instead.
         std::int32_t head = store::load_i32(&b[42]);
         std::int32_t at = head;
         while (store::load_i32(&b[static_cast<std::uint32_t>(at)]) != 0)
           at = store::load_i32(&b[static_cast<std::uint32_t>(at)]);
         store::store_i32(&b[static_cast<std::uint32_t>(at)], head);
         return std::set<std::uint32_t>{};
       }},
      {"DamagedFreeEndTag",
       [](Bytes& b, const std::vector<Live>&) {
         // Needs at least six free extents in the file, and the start-tag damage below at least
         // eight.
         Region f = regions_of(b, RegionKind::kFreeExtent)[5];
         b[f.offset + static_cast<std::uint32_t>(f.value_length) + 4] = 0x11;
         return std::set<std::uint32_t>{};
       }},
      {"DamagedFreeStartTag",
       [](Bytes& b, const std::vector<Live>&) {
         Region f = regions_of(b, RegionKind::kFreeExtent)[7];
         b[f.offset + 1] ^= 0x5A;
         return std::set<std::uint32_t>{};
       }},
      {"DamagedValueLength",
       [](Bytes& b, const std::vector<Live>& live) {
         // live[40] is the number 120, made from 80. Byte 3 is the top byte of its length, so 0x80
         // sets the sign. The set returned is empty all the same: repair has to mend the length
         // and the value must read back.
         b[live[40].offset + 3] = 0x80;  // negative, as a stray write leaves it
         return std::set<std::uint32_t>{};
       }},
      {"DamagedValueType",
       [](Bytes& b, const std::vector<Live>& live) {
         // live[41] is a logical, made from 82. Unlike the damaged length, this one counts as
         // destroyed, so repair must report the value's offset as unplaced.
         b[live[41].offset + 5] = 0x63;
         return std::set<std::uint32_t>{live[41].offset};
       },
       true},
      {"FileCutShort",
       [](Bytes& b, const std::vector<Live>& live) {
         std::set<std::uint32_t> gone;
         // The cut falls 9 bytes into the last live value, the array made from 258. Only that
         // value is returned as destroyed, so no other live value may lie behind it.
         std::uint32_t last = live.back().offset;
         b.resize(last + 9);
         gone.insert(last);
         return gone;
       },
       true},
  };
}

// GoogleTest finds this by its name and the parameter's namespace, and prints the damage's name
// instead of its raw bytes.
void PrintTo(const Damage& d, std::ostream* out) { *out << d.name; }

class Repair : public ::testing::TestWithParam<Damage> {};

// Checks first that the file was sound and that the damage made it unsound, so that a pass cannot
// come from damage that did nothing. Then it compares the backup with the damaged bytes, checks
// the repaired file and reads the values back through their old pointers.
TEST_P(Repair, GivesASoundFileWhereEveryReadableValueStillReads) {
  TempDir dir;
  std::vector<Live> live;
  {
    // The store lives only in this block, so it is gone before the file's bytes are read and
    // repaired.
    TempStore maker;
    live = make_file(maker, dir.file("NOTES.DBV"));
  }
  Bytes before = read_bytes(dir, "NOTES.DBV");
  ASSERT_TRUE(check(before).sound());
  ASSERT_GE(check(before).height, 2);
  ASSERT_NE(store::load_i32(&before[42]), 0) << "the file needs freed nodes";
  Bytes damaged = before;
  std::set<std::uint32_t> destroyed = GetParam().apply(damaged, live);
  ASSERT_FALSE(check(damaged).sound());
  write_bytes(dir, "NOTES.DBV", damaged);

  auto files = NewPosixFiles();
  RepairResult r = repair_dbv(*files, dir.file("NOTES.DBV"));
  ASSERT_TRUE(r.repaired) << r.problem << (r.remaining.empty() ? "" : ": " + r.remaining.front().sentence);
  EXPECT_EQ(read_bytes(dir, "NOTES.DBV.bak"), damaged);
  Bytes after = read_bytes(dir, "NOTES.DBV");
  Report report = check(after);
  // The message is evaluated only when the expectation fails, so front() is not called on the
  // empty findings of a sound report.
  EXPECT_TRUE(report.sound()) << report.findings.front().offset << ": " << report.findings.front().sentence;
  // Works both ways: damage that should cost nothing fails the test if repair sets any region
  // aside.
  EXPECT_EQ(!r.unplaced.empty(), GetParam().unplaced);
  for (std::uint32_t d : destroyed) {
    bool reported = false;
    for (const UnplacedRegion& u : r.unplaced) reported = reported || u.offset == d;
    EXPECT_TRUE(reported) << "the damaged value at " << d << " is not reported";
  }

  TempStore reader;
  reader.call("V_USE", {C(dir.file("NOTES.DBV")), Nil(), Nil(), L(true)});
  for (const Live& v : live) {
    if (destroyed.count(v.offset) != 0) continue;
    EXPECT_TRUE(reads_back(reader, v)) << "value at " << v.offset << ": error " << reader.last_error();
  }
  // Every free byte of the repaired file was free before: no value's bytes became free space.
  for (const Region& f : regions_of(after, RegionKind::kFreeExtent)) {
    // An extent covers its offset up to but not including offset + length, so a value that starts
    // right behind it is not counted. Destroyed values are tested too: their bytes must not be
    // given away either.
    for (const Live& v : live) {
      EXPECT_FALSE(v.offset >= f.offset && v.offset < f.offset + f.length)
          << "value at " << v.offset << " is in free space";
    }
  }
}

// A file can pass the check and still fail in use, so the store goes on releasing, replacing and
// adding values in the repaired file, and the check is made again at the end.
TEST_P(Repair, ThenServesARandomWorkloadAndStaysSound) {
  TempDir dir;
  std::vector<Live> live;
  {
    TempStore maker;
    live = make_file(maker, dir.file("NOTES.DBV"));
  }
  Bytes damaged = read_bytes(dir, "NOTES.DBV");
  std::set<std::uint32_t> destroyed = GetParam().apply(damaged, live);
  write_bytes(dir, "NOTES.DBV", damaged);
  auto files = NewPosixFiles();
  // The false turns the backup off, which the next line confirms.
  ASSERT_TRUE(repair_dbv(*files, dir.file("NOTES.DBV"), RepairOptions{false, {}}).repaired);
  EXPECT_TRUE(dir.read("NOTES.DBV.bak").empty());

  std::vector<Live> kept;
  for (const Live& v : live) {
    if (destroyed.count(v.offset) == 0) kept.push_back(v);
  }
  // A fixed seed repeats the same workload on each run, so a failing step number can be found
  // again.
  std::mt19937 rng(22);
  TempStore s;
  s.call("V_COMMIT", {L(false)});
  s.call("V_USE", {C(dir.file("NOTES.DBV")), Nil(), Nil(), L(true)});
  for (int i = 0; i < 600; ++i) {
    Live& v = kept[rng() % kept.size()];
    // About one round in four releases the value first and stores the new one with six blanks, as
    // make_file does for a new value. The others pass the old pointer along to be replaced.
    if (rng() % 4 == 0) {
      s.call("V_DELETE", {C(v.pointer)});
      ASSERT_EQ(s.last_error(), 0) << "release " << i;
      v.pointer = "      ";
    }
    v.value = value_for(static_cast<int>(rng() % 1000));
    // The pointer returned may differ from the one passed in, so it is kept for later rounds and
    // the final reading.
    v.pointer = s.call("V_REP", {v.value, C(v.pointer)}).text();
    ASSERT_EQ(s.last_error(), 0) << "store " << i;
  }
  for (const Live& v : kept) EXPECT_TRUE(reads_back(s, v));
  // Closes the file before its bytes are read for the last check.
  s.call("V_CLOSEALL");
  Report report = check(read_bytes(dir, "NOTES.DBV"));
  EXPECT_TRUE(report.sound()) << report.findings.front().offset << ": " << report.findings.front().sentence;
}

// The damage's name becomes part of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Damages, Repair, ::testing::ValuesIn(damages()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace dbv::tools
