#include "store/journal/joined_writes.h"

#include <gtest/gtest.h>

#include <string>

#include "store/journal/part_fixture.h"

namespace dbv::journal {
namespace {

class Joined : public PartFixture {
 protected:
  Joined() : PartFixture(3000) {}

  JoinedWrites writes{100};
};

// Runs within the gap of one another go out as one write, the file's bytes
// between them rewritten as they were; runs further apart, and runs of
// nothing, do not join.
TEST_F(Joined, NearRunsGoOutAsOneWriteWithTheFileBetween) {
  const Extents runs = {{10, "AB"}, {60, "CD"}, {150, ""}, {1000, "EF"}, {2995, "past the end"}};
  ASSERT_TRUE(writes.apply(faults, handle, runs));
  EXPECT_TRUE(writes.began());
  EXPECT_EQ(faults.counts().write, 3);
  EXPECT_EQ(faults.counts().read, 1) << "the bytes between the near runs";
  std::string expected = file;
  expected.replace(10, 2, "AB");
  expected.replace(60, 2, "CD");
  expected.replace(1000, 2, "EF");
  expected.replace(2995, 5, "past ");
  expected += "the end";
  EXPECT_EQ(on_file(), expected);
}

// With what an operation overwrote at hand the bytes between runs are not
// read again; a write that fails, or stops short, is told.
TEST_F(Joined, SavedBytesFillTheGapsAndAFailedWriteIsTold) {
  const Extents runs = {{10, "AB"}, {60, "CD"}};
  OverwrittenBytes saved{100};
  ASSERT_TRUE(saved.save(memory, handle, runs, static_cast<std::uint32_t>(file.size())));
  ASSERT_TRUE(writes.apply(faults, handle, runs, &saved));
  EXPECT_EQ(faults.counts().read, 0);
  EXPECT_EQ(faults.counts().write, 1);
  faults.cut(FaultFiles::Kind::kWrite, 1, 10);
  EXPECT_FALSE(writes.apply(faults, handle, runs, &saved));
  EXPECT_TRUE(writes.began());
  faults.fail(FaultFiles::Kind::kWrite, 1, dos::kWriteFault);
  EXPECT_FALSE(writes.apply(faults, handle, {{2000, "x"}}));
}

}  // namespace
}  // namespace dbv::journal
