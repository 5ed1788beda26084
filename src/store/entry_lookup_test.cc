// Entry points are found by their exact name and nothing else.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "dbv/store.h"
#include "testing/temp_store.h"

namespace dbv {
namespace {

TEST(EntryLookup, FindsEveryNameOfTheTableAndNoOther) {
  const auto names = Store::entry_names();
  // The 23 functions declared in entries.h and V_RET, the second name of V_RETRIEVE, make 24; a
  // new entry point must raise this number.
  ASSERT_EQ(names.size(), 24u);
  for (std::string_view name : names) {
    EXPECT_TRUE(Store::has_entry(name)) << name;
    const std::string longer = std::string(name) + "X";
    EXPECT_FALSE(Store::has_entry(longer)) << longer;
    // Holds only while no entry name is another one less its last character; V_CLOSE and
    // V_CLOSEALL differ by three.
    EXPECT_FALSE(Store::has_entry(name.substr(0, name.size() - 1))) << name;
  }
  // The explicit length 6 keeps the trailing NUL in the view, so it differs from the five
  // characters of V_REP.
  for (std::string_view other : std::initializer_list<std::string_view>{
           "", "v_rep", "V_REP ", "V_", "HEX", "V_RETRIEVEX", std::string_view("V_REP\0", 6)}) {
    EXPECT_FALSE(Store::has_entry(other)) << other;
  }
}

TEST(EntryLookup, EveryNameResolvesToItsEntry) {
  for (std::string_view name : Store::entry_names()) {
    const Store::Entry entry = Store::entry(name);
    ASSERT_TRUE(entry) << name;
    // V_RET is V_RETRIEVE's second name, and may resolve to either.
    if (name != "V_RET") {
      EXPECT_EQ(entry.name(), name);
    }
  }
  for (std::string_view other : std::initializer_list<std::string_view>{"", "v_rep", "V_REPX"}) {
    EXPECT_FALSE(Store::entry(other)) << other;
  }
  EXPECT_EQ(Store::Entry().name(), "");
}

TEST(EntryLookup, ACallThroughAnEntryRunsIt) {
  testing::TempStore t;
  Frame frame;
  // The argument becomes the store's last error, so reading 7101 back shows that the entry ran
  // with this frame.
  frame.push(Item::Integer(7101));
  EXPECT_TRUE(t.store().call(Store::entry("V_LASTERR"), frame));
  EXPECT_EQ(t.last_error(), 7101);
  // An empty entry makes the call return false.
  EXPECT_FALSE(t.store().call(Store::Entry(), frame));
}

}  // namespace
}  // namespace dbv
