// V_LASTERR, V_SETSPARE and V_RANDOM through the entry points.
#include <gtest/gtest.h>

#include "testing/temp_store.h"

namespace dbv::testing {
namespace {

TEST(LastError, IsReadWithoutClearingAndReplacedOnlyWhenAsked) {
  TempStore s;
  s.call("V_USE", {N(1)});  // fails: 5006
  EXPECT_EQ(s.call("V_LASTERR").number(), 5006);
  EXPECT_EQ(s.call("V_LASTERR").number(), 5006);
  EXPECT_EQ(s.call("V_SETSPARE", {N(9)}).number(), 5006);  // records its number, clears nothing
  EXPECT_EQ(s.call("V_LOCKWAIT", {N(5)}).number(), 0);
  EXPECT_EQ(s.call("V_LASTERR", {N(0)}).number(), 5006);
  EXPECT_EQ(s.call("V_LASTERR").number(), 0);
  EXPECT_EQ(s.call("V_LASTERR", {N(1234)}).number(), 0);
  EXPECT_EQ(s.call("V_LASTERR", {C("x")}).number(), 1234);  // not numeric: absent
  s.call("V_RANDOM");                                       // clears on entry
  EXPECT_EQ(s.call("V_LASTERR").number(), 0);
}

TEST(Random, FollowsItsSequenceAndKeepsItsModulus) {
  TempStore s;
  EXPECT_EQ(s.call("V_RANDOM", {N(0), N(1)}).number(), 26721);
  EXPECT_EQ(s.call("V_RANDOM").number(), 13310);
  for (int i = 0; i < 40; ++i) EXPECT_LT(s.call("V_RANDOM", {N(i == 0 ? 10 : 0)}).number(), 10);
  EXPECT_EQ(s.call("V_RANDOM", {N(0), N(1)}).number(), 26721 % 10);
  // Decoding a blank pointer draws with modulus 127, which then stays.
  s.call("V_NEXTCNT", {C("      ")});
  for (int i = 0; i < 40; ++i) EXPECT_LT(s.call("V_RANDOM").number(), 127);
}

}  // namespace
}  // namespace dbv::testing
