/*
 * Pins the generator's exact sequence and its persistent state, the bounds of ASCII folding and
 * the unsigned order of byte comparison.
 */
#include "store/state/state.h"

#include <gtest/gtest.h>

namespace dbv::store {
namespace {

TEST(NextRandom, FollowsTheGeneratorSequence) {
  StoreState st;
  EXPECT_EQ(next_random(st, 0, 0), 26721);
  // 0xE861 without its top bit is 0x6861, or 26721, the number just returned.
  EXPECT_EQ(st.random_state, 0xE86100DFu);
  EXPECT_EQ(next_random(st, 0, 0), 13310);
  // A seed of 1 restarts the sequence with the modulus in force.
  EXPECT_EQ(next_random(st, 0, 1), 26721);
}

TEST(NextRandom, ModulusPersistsBetweenCalls) {
  StoreState st;
  // Zero in the later calls keeps the 10 set by the first.
  for (int i = 0; i < 50; ++i) EXPECT_LT(next_random(st, i == 0 ? 10 : 0, 0), 10);
  EXPECT_EQ(st.random_modulus, 10);
}

TEST(FoldUpper, FoldsOnlyLowerCaseAscii) {
  EXPECT_EQ(fold_upper('a'), 'A');
  EXPECT_EQ(fold_upper('z'), 'Z');
  for (int b : {0x41, 0x30, 0x2E, 0x20, 0x7B, 0x60, 0x80, 0xE1, 0xFF}) {
    EXPECT_EQ(fold_upper(static_cast<std::uint8_t>(b)), b);
  }
}

TEST(CompareBytes, ComparesUnsigned) {
  const std::uint8_t a[] = {1, 0x80, 3};
  const std::uint8_t b[] = {1, 0x10, 3};
  EXPECT_EQ(compare_bytes(a, b, 0), 0);
  EXPECT_EQ(compare_bytes(a, b, 1), 0);
  // 0x80 - 0x10; signed bytes would give a negative result.
  EXPECT_EQ(compare_bytes(a, b, 3), 0x70);
  EXPECT_EQ(compare_bytes(b, a, 3), -0x70);
}

}  // namespace
}  // namespace dbv::store
