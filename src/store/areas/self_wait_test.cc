// A store that would wait for a lock held by another of its own areas on the
// same file: no such wait can end, so it fails at once as a time-out does.
#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/fake_clock.h"
#include "testing/memory_files.h"
#include "testing/temp_store.h"

namespace dbv::testing {
namespace {

const std::string kBlank(6, ' ');

enum class Through { kPosix, kMemory };

struct SelfWait {
  const char* name;
  const char* entry;        // called through the area that does not hold the lock
  bool holder_is_first;     // the whole-file lock taken through area 1, else area 2
  const char* second_name;  // how the second area names the file ("" = as the first)
};

const SelfWait kCases[] = {
    {"NewValue", "V_REP", true, ""},
    {"Replace", "V_REPOLD", true, ""},
    {"Retrieve", "V_RETRIEVE", true, ""},
    {"RetrieveThroughTheFirst", "V_RETRIEVE", false, ""},
    {"Delete", "V_DELETE", true, ""},
    {"ArrayStart", "V_ARRSTART", false, ""},
    {"WholeFileLock", "V_FLOCK", true, ""},
    {"WholeFileLockThroughTheFirst", "V_FLOCK", false, ""},
    {"OtherCase", "V_RETRIEVE", true, "notes.dbv"},
    {"WithoutExtension", "V_REP", false, "NOTES"},
};

void PrintTo(const SelfWait& c, std::ostream* os) { *os << c.name; }

class SelfWaitTable : public ::testing::TestWithParam<std::tuple<SelfWait, Through>> {};

TEST_P(SelfWaitTable, FailsAtOnceWith5201) {
  const auto& [c, through] = GetParam();
  MemoryFiles memory_files;
  FakeClock clock;
  TempStore s(through == Through::kMemory ? &memory_files : nullptr, &clock);
  const bool on_disk = through == Through::kPosix;
  const auto name = [&](const std::string& n) { return on_disk ? s.file(n) : n; };
  const std::string first = name("NOTES.DBV");
  const std::string second = *c.second_name == '\0' ? first : name(c.second_name);
  ASSERT_EQ(s.call("V_USE", {C(first), C("a"), C("NEW"), L(false)}).number(), 1);
  ASSERT_EQ(s.call("V_USE", {C(second), C("b"), C("NEW"), L(false)}).number(), 2);
  const std::string old = s.call("V_REP", {C("old"), C(kBlank), C("a")}).text();
  const std::string arr = s.call("V_REP", {Item::NewArray(2), C(kBlank), C("a")}).text();
  ASSERT_EQ(s.last_error(), 0);
  const char* holder = c.holder_is_first ? "a" : "b";
  const char* waiter = c.holder_is_first ? "b" : "a";
  ASSERT_TRUE(s.call("V_FLOCK", {C(holder)}).logical());
  s.call("V_LOCKWAIT", {N(5)});

  const std::string entry = c.entry;
  Item got;
  if (entry == "V_REP") got = s.call("V_REP", {C("x"), C(kBlank), C(waiter)});
  if (entry == "V_REPOLD") got = s.call("V_REP", {C("x"), C(old), C(waiter)});
  if (entry == "V_RETRIEVE") got = s.call("V_RETRIEVE", {C(old), C(waiter)});
  if (entry == "V_DELETE") got = s.call("V_DELETE", {C(old), C(waiter)});
  if (entry == "V_ARRSTART") {
    s.call("V_SELECT", {C(waiter)});
    got = s.call("V_ARRSTART", {C(arr)});
  }
  if (entry == "V_FLOCK") got = s.call("V_FLOCK", {C(waiter)});
  EXPECT_EQ(s.last_error(), 5201);
  EXPECT_EQ(clock.pauses(), 0u) << "waited";
  EXPECT_TRUE(got.type() != ItemType::kCharacter || got.text().empty());
  EXPECT_FALSE(got.type() == ItemType::kLogical && got.logical());

  // Once the holder lets go, the same call through the other area works, and
  // the value is as it was.
  ASSERT_TRUE(s.call("V_FUNLOCK", {C(holder)}).logical());
  EXPECT_EQ(s.call("V_RETRIEVE", {C(old), C(waiter)}).text(), "old");
  EXPECT_EQ(s.last_error(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfWaitTable,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Through::kPosix, Through::kMemory)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Through::kPosix ? "OnDisk" : "InMemory");
                         });

// A hard link is the same file under a name that shares nothing with the first.
TEST(SelfWait, ThroughAHardLink) {
  FakeClock clock;
  TempStore s(nullptr, &clock);
  const std::string path = s.file("NOTES.DBV");
  ASSERT_EQ(s.call("V_USE", {C(path), C("a"), C("NEW"), L(false)}).number(), 1);
  ASSERT_EQ(::link(path.c_str(), s.file("OTHER.DBV").c_str()), 0);
  ASSERT_EQ(s.call("V_USE", {C(s.file("OTHER.DBV")), C("b"), C("NEW"), L(false)}).number(), 2);
  ASSERT_TRUE(s.call("V_FLOCK", {C("a")}).logical());
  s.call("V_LOCKWAIT", {N(1)});
  EXPECT_FALSE(s.call("V_FLOCK", {C("b")}).logical());
  EXPECT_EQ(s.last_error(), 5201);
  EXPECT_EQ(clock.pauses(), 0u);
}

// Another store on the same file is another workstation: it waits as before.
TEST(SelfWait, AnotherStoreStillWaitsForItsTimeOut) {
  FakeClock clock;
  TempStore holder;
  TempStore other(nullptr, &clock);
  const std::string path = holder.file("NOTES.DBV");
  ASSERT_EQ(holder.call("V_USE", {C(path), C("a"), C("NEW"), L(false)}).number(), 1);
  ASSERT_EQ(other.call("V_USE", {C(path), C("b"), C("NEW"), L(false)}).number(), 1);
  ASSERT_TRUE(holder.call("V_FLOCK").logical());
  other.call("V_LOCKWAIT", {N(1)});
  EXPECT_FALSE(other.call("V_FLOCK").logical());
  EXPECT_EQ(other.last_error(), 5201);
  EXPECT_GT(clock.pauses(), 10u);
}

// Two files of one store: a whole-file lock of one never stands in the other's way.
TEST(SelfWait, AnotherFileOfTheSameStoreIsNotWaitedFor) {
  FakeClock clock;
  TempStore s(nullptr, &clock);
  ASSERT_EQ(s.call("V_USE", {C(s.file("ONE.DBV")), C("a"), C("NEW"), L(false)}).number(), 1);
  ASSERT_EQ(s.call("V_USE", {C(s.file("TWO.DBV")), C("b"), C("NEW"), L(false)}).number(), 2);
  ASSERT_TRUE(s.call("V_FLOCK", {C("a")}).logical());
  EXPECT_TRUE(s.call("V_FLOCK", {C("b")}).logical());
  EXPECT_EQ(s.last_error(), 0);
}

}  // namespace
}  // namespace dbv::testing
