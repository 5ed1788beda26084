// The file layer's shortcuts (kept sizes, positioned and vectored transfers,
// syncs skipped for unwritten files) must not change a byte of what the store
// writes: the same workload over the POSIX files and over the plain in-memory
// files leaves the same file.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dbv/clock.h"
#include "testing/fake_clock.h"
#include "testing/memory_files.h"
#include "testing/temp_store.h"

namespace dbv::testing {
namespace {

struct Mode {
  const char* name;
  bool exclusive;
  bool journal;
  bool commit;
};

const Mode kModes[] = {
    {"ExclusiveJournal", true, true, false},  {"ExclusiveNoJournal", true, false, false},
    {"ExclusiveCommit", true, false, true},   {"SharedJournalCommit", false, true, true},
    {"SharedNoJournal", false, false, false},
};

// Stores, replaces, releases and reads values of many sizes; the file's bytes.
template <typename Bytes>
std::string Churn(TempStore& s, const Mode& m, Bytes bytes) {
  s.call("V_USE", {C(s.file("W.DBV")), C("w"), Nil(), L(m.exclusive)});
  s.call("V_JOURNAL", {L(m.journal)});
  s.call("V_COMMIT", {L(m.commit)});
  std::mt19937 random(7);
  std::vector<std::string> pointers;
  for (int i = 0; i < 400; ++i) {
    std::string value(1 + random() % 3000, static_cast<char>('a' + i % 26));
    unsigned roll = random() % 4;
    if (pointers.empty() || roll == 0) {
      pointers.push_back(s.call("V_REP", {C(value), C("      ")}).text());
    } else if (roll == 1) {
      std::string& p = pointers[random() % pointers.size()];
      p = s.call("V_REP", {C(value), C(p)}).text();
    } else if (roll == 2) {
      std::size_t at = random() % pointers.size();
      s.call("V_DELETE", {C(pointers[at])});
      pointers.erase(pointers.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      s.call("V_RETRIEVE", {C(pointers[random() % pointers.size()])});
    }
    EXPECT_EQ(s.last_error(), 0) << "operation " << i;
  }
  s.call("V_CLOSEALL");
  return bytes();
}

class SameBytes : public ::testing::TestWithParam<Mode> {};

TEST_P(SameBytes, PosixFilesWriteWhatPlainFilesWrite) {
  FakeClock posix_clock, memory_clock;
  TempStore posix(nullptr, &posix_clock);
  std::string on_disk = Churn(posix, GetParam(), [&] { return posix.dir().read("W.DBV"); });

  MemoryFiles memory_files;
  TempStore plain(&memory_files, &memory_clock);
  std::string in_memory = Churn(plain, GetParam(), [&] {
    const MemoryFiles::Bytes& b = memory_files.bytes(plain.file("W.DBV"));
    return std::string(b.begin(), b.end());
  });
  ASSERT_GT(on_disk.size(), 1108u);
  EXPECT_TRUE(on_disk == in_memory) << "sizes " << on_disk.size() << " and " << in_memory.size();
}

INSTANTIATE_TEST_SUITE_P(Modes, SameBytes, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dbv::testing
