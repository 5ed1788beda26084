#include "store/journal/record_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/journal/part_fixture.h"

namespace dbv::journal {
namespace {

// The journal is the fixture's file, empty to begin with.
class Chain : public PartFixture {
 protected:
  Chain() : PartFixture(0) {}
  std::uint32_t journal_size() { return static_cast<std::uint32_t>(on_file().size()); }
  // Writes the record of `runs` at the tail and appends it to the chain.
  void append(const Extents& runs, bool reserve) {
    stamp.size_after = stamp.size_before = 100;
    chain.encode(runs, stamp, {}, &record);
    ASSERT_TRUE(chain.write(faults, handle, record, reserve));
    spans_of(runs, &spans);
    chain.append(static_cast<std::uint32_t>(record.size()), &spans);
  }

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
  EXPECT_EQ(decode_chain(on_file()), expected);
  // Zeroing a record's magic ends the chain there.
  ASSERT_TRUE(invalidate(faults, handle, first, true));
  EXPECT_EQ(decode_chain(on_file()).size(), 1u);
  ASSERT_TRUE(invalidate(faults, handle, 0, false));
  EXPECT_TRUE(decode_chain(on_file()).empty());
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
  EXPECT_EQ(decode_chain(on_file()).size(), 2u) << "zeros past the chain are no record";
  // A write cut short is told.
  faults.cut(FaultFiles::Kind::kWrite, 1, 3);
  chain.encode({{0, "x"}}, stamp, {}, &record);
  EXPECT_FALSE(chain.write(faults, handle, record, false));
}

}  // namespace
}  // namespace dbv::journal
