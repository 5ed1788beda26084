// Files written through the store's entry points are what the verifier calls
// sound, whatever kinds of value they hold.
#include <gtest/gtest.h>

#include <random>

#include "testing/memory_files.h"
#include "testing/temp_store.h"
#include "tools/verify/verify.h"

namespace dbv::tools {
namespace {

using namespace dbv::testing;

Item array_of(std::vector<Item> items) {
  auto a = std::make_shared<Array>(std::move(items));
  return Item::FromArray(a);
}

// Mixes adding, replacing and deleting values at random, while live mirrors the pointers the store
// has handed out. The fixed seed repeats the same sequence in each run.
TEST(VerifyStore, FilesTheEntryPointsWriteAreSound) {
  MemoryFiles files;
  TempStore s(&files);
  std::string path = s.file("V.DBV");
  ASSERT_EQ(s.call("V_USE", {C(path), C("v")}).number(), 1);
  std::mt19937 rng(5);
  std::vector<std::string> live;
  const std::string blank(6, ' ');
  for (int i = 0; i < 3000; ++i) {
    Item value;
    switch (rng() % 5) {
      case 0: value = C(std::string(1 + rng() % 400, static_cast<char>('a' + rng() % 26))); break;
      case 1: value = F(static_cast<double>(rng())); break;
      case 2: value = D("20261222"); break;
      case 3: value = L(rng() % 2 == 0); break;
      default: value = array_of({C("x"), F(2.5), L(true), D("19991231")}); break;
    }
    std::uint32_t action = rng() % 3;
    // An empty list forces an add, because picking a pointer below takes a remainder by
    // live.size().
    if (action == 0 || live.empty()) {
      Item p = s.call("V_REP", {value, C(blank)});
      ASSERT_EQ(s.last_error(), 0) << i;
      live.push_back(p.text());
    } else {
      std::size_t k = rng() % live.size();
      if (action == 1) {
        Item p = s.call("V_REP", {value, C(live[k])});
        ASSERT_EQ(s.last_error(), 0) << i;
        // The returned pointer replaces the old one, so the test does not rely on a value keeping
        // its place.
        live[k] = p.text();
      } else {
        s.call("V_DELETE", {C(live[k])});
        ASSERT_EQ(s.last_error(), 0) << i;
        // The order of live does not matter, so the last pointer fills the gap.
        live[k] = live.back();
        live.pop_back();
      }
    }
    // Verifies after calls 499, 999 and so on up to 2999, so the final state is covered too.
    if (i % 500 == 499) {
      Report r = verify_dbv(files.bytes(path));
      ASSERT_TRUE(r.sound()) << "after call " << i << ": " << r.findings.front().sentence;
      // An array counts as one block here, like the other values.
      EXPECT_EQ(r.value_blocks, live.size());
    }
  }
}

}  // namespace
}  // namespace dbv::tools
