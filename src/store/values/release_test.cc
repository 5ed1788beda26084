// V_DELETE gives a value's block back; every later use of its pointer is refused.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace dbv::testing
