#include "store/journal/record_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fault_files.h"
#include "testing/memory_files.h"

namespace dbv::journal {
namespace {

using testing::FaultFiles;

class Chain : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(memory.create("F.DBJ", &journal), 0); }
  std::string journal_bytes() {
    std::uint32_t size = 0, done = 0;
    EXPECT_EQ(memory.size(journal, &size), 0);
    std::string bytes(size, '\0');
    EXPECT_EQ(memory.read_at(journal, 0, bytes.data(), size, &done), 0);
    return bytes;
  }
  std::uint32_t journal_size() {
    std::uint32_t size = 0;
    EXPECT_EQ(memory.size(journal, &size), 0);
    return size;
  }
  // Writes the record of `runs` at the tail and appends it to the chain.
  void append(const Extents& runs, bool reserve) {
    stamp.size_after = stamp.size_before = 100;
    chain.encode(runs, stamp, {}, &record);
    ASSERT_TRUE(chain.write(faults, journal, record, reserve));
    spans_of(runs, &spans);
    chain.append(static_cast<std::uint32_t>(record.size()), &spans);
  }

  testing::MemoryFiles memory;
  FaultFiles faults{memory};
  int journal = 0;
  RecordChain chain;
  Stamp stamp{.name = "F.DBV"};
  std::string record;
  std::vector<Span> spans;
};

// Records go one behind another and read back as one chain; the runs of the
// last one are what the next one's fingerprints leave out.
TEST_F(Chain, RecordsFollowOneAnotherAndReadBackAsTheChain) {
  chain.start(7);
  EXPECT_TRUE(chain.previous_runs().empty());
  append({{0, "head"}, {40, "node"}}, false);
  const std::uint32_t first = chain.tail();
  EXPECT_EQ(first, journal_size());
  ASSERT_EQ(chain.previous_runs().size(), 2u);
  EXPECT_EQ(chain.previous_runs()[1].offset, 40u);
  append({{0, "HEAD"}, {60, "value"}}, false);
  const std::vector<Extents> expected = {{{0, "head"}, {40, "node"}}, {{0, "HEAD"}, {60, "value"}}};
  EXPECT_EQ(decode_chain(journal_bytes()), expected);
  // Zeroing a record's magic ends the chain there.
  ASSERT_TRUE(invalidate(faults, journal, first, true));
  EXPECT_EQ(decode_chain(journal_bytes()).size(), 1u);
  ASSERT_TRUE(invalidate(faults, journal, 0, false));
  EXPECT_TRUE(decode_chain(journal_bytes()).empty());
  chain.start(8);
  EXPECT_EQ(chain.tail(), 0u);
  EXPECT_TRUE(chain.previous_runs().empty()) << "a new chain's first record has none before it";
}

// A reserving write lengthens the journal by zeros once; the records that
// follow go into them without lengthening it again.
TEST_F(Chain, AReservingWriteLengthensTheJournalAheadOfTheChain) {
  chain.start(7);
  append({{0, "head"}}, true);
  const std::uint32_t reserved = journal_size();
  EXPECT_EQ(reserved, chain.tail() + RecordChain::kReserve);
  append({{0, "more"}}, true);
  EXPECT_EQ(journal_size(), reserved);
  EXPECT_EQ(decode_chain(journal_bytes()).size(), 2u) << "zeros past the chain are no record";
  // A write cut short is told.
  faults.cut(FaultFiles::Kind::kWrite, 1, 3);
  chain.encode({{0, "x"}}, stamp, {}, &record);
  EXPECT_FALSE(chain.write(faults, journal, record, false));
}

}  // namespace
}  // namespace dbv::journal
