// V_DELETE gives a value's block back; every later use of its pointer is refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "store/values/value_testing.h"

namespace dbv::testing {
namespace {

TEST(Release, StoredValueOnceThenNeverAgain) {
  ValueFile v;
  const std::string p = v.put(C("gone"));
  const std::string kept = v.put(C("kept"));
  const Item first = v.del(p);
  ASSERT_EQ(first.type(), ItemType::kCharacter);
  EXPECT_EQ(first.text(), "");
  EXPECT_EQ(v.error(), 0);
  EXPECT_EQ(v.get(p).text(), "");
  EXPECT_EQ(v.error(), 6213);
  const std::string before = v.bytes();
  const Item again = v.del(p);
  ASSERT_EQ(again.type(), ItemType::kLogical);
  EXPECT_EQ(v.error(), 6213);
  EXPECT_EQ(v.bytes(), before);
  EXPECT_EQ(v.get(kept).text(), "kept");
}

struct RefusedRelease {
  const char* name;
  std::vector<Item> args;
  ItemType result;
  int error;
};

const RefusedRelease kRefused[] = {
    {"Blank", {C(kBlank)}, ItemType::kCharacter, 0},
    {"BlankInAClosedArea", {C(kBlank), N(2)}, ItemType::kCharacter, 0},
    {"Letters", {C("ABCDEF")}, ItemType::kLogical, 6201},
    {"LastLacksTopBit", {C(Unhex("8080808080C0"))}, ItemType::kLogical, 6202},
    {"Number", {N(1108)}, ItemType::kLogical, 6203},
    {"Absent", {}, ItemType::kLogical, 6203},
    {"NoSuchArea", {C(kBlank), N(99)}, ItemType::kLogical, 7401},
    {"ClosedArea", {C(Unhex("D484808085E0")), N(2)}, ItemType::kLogical, 7307},
    {"PastTheEnd", {C(Unhex("FFFFFFFF85E7"))}, ItemType::kLogical, 6213},
};

class ReleaseRefusal : public ::testing::TestWithParam<RefusedRelease> {};

TEST_P(ReleaseRefusal, ChangesNothing) {
  const RefusedRelease& r = GetParam();
  ValueFile v;
  const std::string p = v.put(C("stays"));
  const std::string before = v.bytes();
  const Item got = v.s.call("V_DELETE", r.args);
  EXPECT_EQ(got.type(), r.result);
  EXPECT_EQ(got.text(), "");
  EXPECT_FALSE(got.logical());
  EXPECT_EQ(v.error(), r.error);
  EXPECT_EQ(v.bytes(), before);
  EXPECT_EQ(v.s.call("V_SELECT").number(), 1);
  EXPECT_EQ(v.get(p).text(), "stays");
}

INSTANTIATE_TEST_SUITE_P(Values, ReleaseRefusal, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// Near the largest offset a release is refused (7103) only when its entry
// needs a new tree node, which the file has no room left to hold.
TEST(Release, NearTheLargestOffsetNeedsRoomOnlyForNodesItAdds) {
  TempStore s;
  const std::string path = s.file("big.dbv");
  s.call("V_USE", {C(path)});
  s.call("V_CLOSE");
  // Sparse: 2 GiB of holes cost nothing; 2060 bytes (two nodes) no longer fit behind the values.
  std::filesystem::resize_file(path, 2147480000);
  s.call("V_USE", {C(path)});
  std::vector<std::string> values;
  for (int i = 0; i < 168; ++i) values.push_back(s.call("V_REP", {C("abc"), C(kBlank)}).text());
  ASSERT_EQ(s.last_error(), 0);
  // Every other value, so that no two free extents merge: 83 entries fill
  // the root leaf beside the sentinel.
  for (int i = 0; i < 83; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(s.call("V_DELETE", {C(values[2 * i])}).text(), "");
    ASSERT_EQ(s.last_error(), 0);
    EXPECT_EQ(s.call("V_RETRIEVE", {C(values[2 * i])}).text(), "");
    EXPECT_EQ(s.last_error(), 6213);
  }
  s.call("V_DELETE", {C(values[166])});
  EXPECT_EQ(s.last_error(), 7103);
  EXPECT_EQ(s.call("V_RETRIEVE", {C(values[166])}).text(), "abc");
}

}  // namespace
}  // namespace dbv::testing
