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
#include "tools/verify/verify.h"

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
  // The journal moved aside, a program that does not know it stores `value`
  // through `pointer`, the journal put back; the pointer it returned.
  std::string written_without_the_journal(const std::string& value, const std::string& pointer) {
    const std::string chain = bytes(journal_path);
    EXPECT_EQ(memory.remove(journal_path), 0);
    std::string again;
    {
      TempStore s(&memory);
      s.call("V_JOURNAL", {L(false)});
      s.call("V_USE", {C(kPath)});
      again = store(s, value, pointer);
    }
    set_bytes(journal_path, chain);
    return again;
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
  std::string a, b;
  killed_after([&](TempStore& s) {
    a = store(s, "aaaaaaaaaaaaaaaa");
    b = store(s, "bbbbbbbbbbbbbbbb");
  });
  const std::string again = written_without_the_journal("AAAAAAAAAAAAAAAA", a);  // into the value's own block
  expect_kept({{again, "AAAAAAAAAAAAAAAA"}, {b, "bbbbbbbbbbbbbbbb"}});
}

// The same into the block of the chain's last value: a record cut in the
// middle of its writes may hold one piece that is neither what it overwrote
// nor what it wrote, but only where its writes stopped, never where another
// program wrote since.
TEST_F(StaleChain, AValueWrittenInPlaceOverTheChainsLastValueAfterTheKillStays) {
  std::string a, b;
  killed_after([&](TempStore& s) {
    a = store(s, "aaaaaaaaaaaaaaaa");
    b = store(s, "bbbbbbbbbbbbbbbb");
  });
  const std::string again = written_without_the_journal("BBBBBBBBBBBBBBBB", b);
  expect_kept({{a, "aaaaaaaaaaaaaaaa"}, {again, "BBBBBBBBBBBBBBBB"}});
}

// The journal layer alone: a chain of two operations, left live by a writer
// that died, meets the file in each state a kill or a power failure can leave
// it in, and in states that another writer made.
class ChainOverFile : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kSize = 2000;
  const std::string path = "/j/A.DBV";
  // The file before, after the first operation and after both.
  std::string start = std::string(kSize, 'o');
  std::string first, both, chain;

  void SetUp() override {
    MemoryFiles live;
    live.bytes(path).assign(start.begin(), start.end());
    JournalFiles journal(live);
    int h = 0;
    ASSERT_EQ(journal.open(path, dos::kReadWrite | dos::kDenyAll, &h), 0);
    auto operation = [&](const std::vector<std::pair<std::uint32_t, std::string>>& writes) {
      journal.begin_operation(h);
      std::uint32_t done = 0;
      for (const auto& [offset, bytes] : writes) {
        ASSERT_EQ(journal.write_at(h, offset, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done), 0);
      }
      journal.commit(h);
      ASSERT_TRUE(journal.end_operation(true));
    };
    operation({{100, "aaaa"}});
    // Over a sector's end, and past the file's.
    operation({{300, std::string(600, 'b')}, {1500, "cc"}, {kSize, "dd"}});
    const auto& j = live.bytes(JournalFiles::journal_path(path));
    chain.assign(j.begin(), j.end());
    first = start;
    first.replace(100, 4, "aaaa");
    both = first;
    both.replace(300, 600, std::string(600, 'b'));
    both.replace(1500, 2, "cc");
    both += "dd";
    ASSERT_EQ(journal::decode_records(chain).size(), 2u);
  }
};

TEST_F(ChainOverFile, IsAppliedOnlyWhereItsPiecesHoldWhatTheyOverwroteOrWhatTheChainWrote) {
  auto with = [](std::string bytes, std::uint32_t at, const std::string& put) {
    return bytes.replace(at, put.size(), put);
  };
  struct Case {
    const char* name;
    std::string file;
    bool applied;
  };
  const Case cases[] = {
      {"both applied", both, true},
      {"the last not yet applied", first, true},
      {"the last cut inside its first run", with(first, 300, std::string(150, 'b')), true},
      {"the last cut inside its second run", with(with(first, 300, std::string(600, 'b')), 1500, "c"), true},
      {"the last's second sector whole, its first not (a power failure)", with(first, 512, std::string(388, 'b')),
       true},
      {"the last's third run alone (a power failure)", first + "dd", true},
      {"nothing applied", start, true},
      {"a byte of the first changed since", with(both, 101, "Z"), false},
      {"a byte of the last changed since", with(both, 1501, "Z"), false},
      {"a byte the last appended changed since", with(both, kSize + 1, "Z"), false},
      {"a byte the last overwrote changed before it was applied", with(first, 1500, "Z"), false},
      {"the last cut inside a run, a later one applied", with(with(first, 300, std::string(150, 'b')), 1500, "cc"),
       false},
      {"a backup from before the chain that differs where it writes", with(start, 102, "x"), false},
      {"lengthened by another program where the chain lengthens it", start + "xx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFiles memory;
    memory.bytes(path).assign(c.file.begin(), c.file.end());
    memory.bytes(JournalFiles::journal_path(path)).assign(chain.begin(), chain.end());
    JournalFiles journal(memory);
    int h = 0;
    ASSERT_EQ(journal.open(path, dos::kReadWrite | dos::kDenyAll, &h), 0);
    journal.close(h);
    const auto& b = memory.bytes(path);
    const bool as_expected = std::string(b.begin(), b.end()) == (c.applied ? both : c.file);
    EXPECT_TRUE(as_expected) << (c.applied ? "not applied" : "applied");
    EXPECT_EQ(journal.kept_aside(), c.applied ? 0 : 1);
  }
}

// A chain that the previous release wrote, whose records carry no pieces'
// fingerprints, is applied on its stamp as that release applied it.
TEST(PreviousChain, IsStillApplied) {
  MemoryFiles memory;
  const std::string path = "/j/OLD.DBV";
  const std::string file = "0123456789";
  memory.bytes(path).assign(file.begin(), file.end());
  // Two records: "AB" at 2 and "YZ" at 10, then "QQ" at 8.
  const std::string hex =
      "4442564A524E4C334D0000000000000000000000140000000200000007000000089115BCABADB6F20A0000000C000000FF877436533F"
      "0BF9BEFF71DCA63FEE784F4C442E444256020000000200000041420A00000002000000595A4442564A524E4C334D0000000000000001"
      "0000000A0000000100000007000000A6754E420B2CBEE20C0000000C000000BEFF71DCA63FEE78780825D6C81CB84C4F4C442E444256"
      "08000000020000005151";
  auto& j = memory.bytes(JournalFiles::journal_path(path));
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    j.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  ASSERT_EQ(journal::decode_records(std::string(j.begin(), j.end())).size(), 2u);
  JournalFiles journal(memory);
  int h = 0;
  ASSERT_EQ(journal.open(path, dos::kReadWrite | dos::kDenyAll, &h), 0);
  journal.close(h);
  const auto& b = memory.bytes(path);
  EXPECT_EQ(std::string(b.begin(), b.end()), "01AB4567QQYZ");
}

}  // namespace
}  // namespace dbv::testing
