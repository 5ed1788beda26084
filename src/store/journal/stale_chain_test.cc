// A writer dies with its exclusive chain live; then the file is put back
// from a backup, or a program that knows nothing of the journal writes it.
// The chain still carries the file's name, a header and a size it saw, but
// its records were written against other bytes: the next open must keep
// every value the file holds, and keep the chain aside.
#include <gtest/gtest.h>

#include <functional>
#include <span>

#include "store/journal/journal_files.h"
#include "store/journal/journal_record.h"
#include "testing/fault_files.h"
#include "testing/memory_files.h"
#include "testing/temp_store.h"
#include "tools/verify.h"

namespace dbv::testing {
namespace {

using journal::JournalFiles;

const std::string kPath = "/s/DATA.DBV";
const std::string kBlank(6, ' ');

class StaleChain : public ::testing::Test {
 protected:
  std::string bytes(const std::string& path) {
    const MemoryFiles::Bytes& b = memory.bytes(path);
    return std::string(b.begin(), b.end());
  }
  void set_bytes(const std::string& path, const std::string& bytes) {
    memory.bytes(path).assign(bytes.begin(), bytes.end());
  }
  // A store that opens the file, does `work`, and is killed: nothing it would
  // write after `work` (its close, the journal's cut) reaches the files.
  void killed_after(const std::function<void(TempStore&)>& work) {
    FaultFiles dying(memory);
    {
      TempStore s(&dying);
      ASSERT_EQ(s.call("V_USE", {C(kPath)}).number(), 1);
      work(s);
      dying.power_off();
    }
    ASSERT_FALSE(journal::decode_records(bytes(journal_path)).empty()) << "the chain is live";
  }
  std::string store(TempStore& s, const std::string& value, const std::string& pointer = kBlank) {
    std::string p = s.call("V_REP", {C(value), C(pointer)}).text();
    EXPECT_EQ(s.last_error(), 0) << value;
    return p;
  }
  // Opens the file as the next workstation does: every value in `values`
  // reads back, the file is sound and the chain was kept aside.
  void expect_kept(const std::vector<std::pair<std::string, std::string>>& values) {
    {
      TempStore s(&memory);
      ASSERT_EQ(s.call("V_USE", {C(kPath)}).number(), 1) << s.last_error();
      for (const auto& [pointer, value] : values) {
        EXPECT_EQ(s.call("V_RETRIEVE", {C(pointer)}).text(), value) << s.last_error();
      }
    }
    const std::string file = bytes(kPath);
    EXPECT_TRUE(tools::verify_dbv(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size())).sound());
    EXPECT_TRUE(memory.has(JournalFiles::kept_journal_path(kPath))) << "the chain is kept aside";
  }

  MemoryFiles memory;
  const std::string journal_path = JournalFiles::journal_path(kPath);
};

TEST_F(StaleChain, ABackupOfTheStateTheChainStartedFromKeepsTheValueTheChainReleased) {
  std::string x, y;
  {
    TempStore s(&memory);
    s.call("V_USE", {C(kPath)});
    x = store(s, "the value x");
    y = store(s, "the value y");
  }
  const std::string backup = bytes(kPath);
  {
    TempStore s(&memory);
    s.call("V_USE", {C(kPath)});
    s.call("V_DELETE", {C(x)});
  }
  killed_after([&](TempStore& s) { store(s, "the value z"); });  // into x's block
  set_bytes(kPath, backup);
  expect_kept({{x, "the value x"}, {y, "the value y"}});
}

TEST_F(StaleChain, AValueWrittenInPlaceWithoutTheJournalAfterTheKillStays) {
  std::string a, b, again;
  killed_after([&](TempStore& s) {
    a = store(s, "aaaaaaaaaaaaaaaa");
    b = store(s, "bbbbbbbbbbbbbbbb");
  });
  // The journal moved aside, a program that does not know it writes the file.
  const std::string chain = bytes(journal_path);
  ASSERT_EQ(memory.remove(journal_path), 0);
  {
    TempStore s(&memory);
    s.call("V_JOURNAL", {L(false)});
    s.call("V_USE", {C(kPath)});
    again = store(s, "AAAAAAAAAAAAAAAA", a);  // into the value's own block
  }
  set_bytes(journal_path, chain);
  expect_kept({{again, "AAAAAAAAAAAAAAAA"}, {b, "bbbbbbbbbbbbbbbb"}});
}

}  // namespace
}  // namespace dbv::testing
