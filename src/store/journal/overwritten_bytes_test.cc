#include "store/journal/overwritten_bytes.h"

#include <gtest/gtest.h>

#include <string>

#include "store/journal/part_fixture.h"

namespace dbv::journal {
namespace {

class Overwritten : public PartFixture {
 protected:
  Overwritten() : PartFixture(6000) {}
  const std::uint8_t* bytes(std::uint32_t at) const { return reinterpret_cast<const std::uint8_t*>(file.data() + at); }

  OverwrittenBytes saved{100};
};

// Runs near one another are read in one with the bytes between them, which
// are then at hand; runs far apart, and what lengthens the file, are not.
TEST_F(Overwritten, ReadsWhatTheRunsOverwriteAndTheBytesBetweenNearOnes) {
  const Extents runs = {{10, "xx"}, {50, "yyy"}, {1000, "z"}, {5990, std::string(20, 'w')}, {7000, "past"}};
  ASSERT_TRUE(saved.save(faults, handle, runs, size()));
  EXPECT_EQ(faults.counts().read, 3) << "one read for the two near runs";
  std::string between(38, '\0');
  ASSERT_TRUE(saved.copy(12, 38, reinterpret_cast<std::uint8_t*>(between.data())));
  EXPECT_EQ(between, file.substr(12, 38));
  std::uint8_t byte = 0;
  EXPECT_FALSE(saved.copy(500, 1, &byte)) << "between runs read apart";
  const Extents back = saved.runs();
  const Extents expected = {
      {10, file.substr(10, 2)}, {50, file.substr(50, 3)}, {1000, file.substr(1000, 1)}, {5990, file.substr(5990, 10)}};
  EXPECT_EQ(back, expected);
}

TEST_F(Overwritten, AnUnreadableStretchBetweenRunsLeavesTheRunsThemselves) {
  FaultFiles::Fault unreadable{.kind = FaultFiles::Kind::kRead, .error = dos::kReadFault, .size = 43};
  faults.arm(unreadable);
  ASSERT_TRUE(saved.save(faults, handle, {{10, "xx"}, {50, "yyy"}}, size()));
  std::uint8_t byte = 0;
  EXPECT_FALSE(saved.copy(20, 1, &byte));
  const Extents expected = {{10, file.substr(10, 2)}, {50, file.substr(50, 3)}};
  EXPECT_EQ(saved.runs(), expected);
  faults.arm({.kind = FaultFiles::Kind::kRead, .error = dos::kReadFault, .lasting = true});
  EXPECT_FALSE(saved.save(faults, handle, {{10, "xx"}}, size())) << "a run itself unreadable";
}

// One fingerprint per piece the record's runs overwrite (those a record
// lists), each of the file's bytes there, and what the previous record wrote
// is left out of them.
TEST_F(Overwritten, FingerprintsEachPieceOfWhatTheRunsOverwrite) {
  const Extents runs = {{400, std::string(700, 'n')}, {5990, std::string(15, 'g')}};
  ASSERT_TRUE(saved.save(faults, handle, runs, size()));
  const std::vector<Span> previous = {{500, 20}};
  std::vector<std::uint64_t> pieces;
  saved.fingerprint(previous, &pieces);
  std::vector<std::uint64_t> expected;
  for_each_piece(runs, size(), [&](std::uint32_t from, std::uint32_t to) {
    expected.push_back(piece_fingerprint(bytes(from), from, to, previous));
  });
  EXPECT_EQ(pieces, expected);
  std::vector<std::uint64_t> whole;
  saved.fingerprint({}, &whole);
  ASSERT_EQ(whole.size(), pieces.size());
  EXPECT_NE(whole[0], pieces[0]) << "the bytes the previous record wrote are left out";
}

}  // namespace
}  // namespace dbv::journal
