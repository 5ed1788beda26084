// The file size and pages a handle keeps for itself: only a handle that keeps
// every other writer out may keep them, and they must follow its own writes
// exactly.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <string>

#include "host/posix_files.h"
#include "host/syscalls.h"
#include "testing/temp_store.h"

namespace dbv::host {
namespace {

using dbv::testing::TempDir;

// A failed call marks the test failed but still returns, so the caller's own comparison runs too.
std::uint32_t SizeOf(Files& files, int handle) {
  std::uint32_t bytes = 0;
  EXPECT_EQ(files.size(handle, &bytes), dos::kOk);
  return bytes;
}

// The size is followed from 6 through 8, 8 and 24 to 3, using nothing but the handle's own writes
// and cuts.
TEST(PosixSize, AnExclusiveHandleKeepsTheSizeThroughWritesAndCuts) {
  TempDir dir;
  dir.write("S.DBV", "abcdef");
  Syscalls sys;
  auto files = NewPosixFiles(sys);
  int h = 0;
  ASSERT_EQ(files->open(dir.file("S.DBV"), dos::kReadWrite | dos::kDenyAll, &h), dos::kOk);
  // Zeroed after the open, so that the fstat count at the end covers just the sizes asked and the
  // writes made from here on.
  sys.reset_counts();
  std::uint32_t done = 0;
  EXPECT_EQ(SizeOf(*files, h), 6u);
  // Four bytes at 4 end at 8, two past the old end.
  ASSERT_EQ(files->write_at(h, 4, "0123", 4, &done), dos::kOk);
  EXPECT_EQ(SizeOf(*files, h), 8u);
  ASSERT_EQ(files->write_at(h, 1, "x", 1, &done), dos::kOk);
  EXPECT_EQ(SizeOf(*files, h), 8u) << "a write inside the file does not grow it";
  // The two parts make one run of four bytes, so the end is 20 + 4 = 24 and bytes 8 to 19 are the
  // gap.
  ASSERT_EQ(files->write2_at(h, 20, "ab", 2, "cd", 2, &done), dos::kOk);
  EXPECT_EQ(SizeOf(*files, h), 24u) << "a write past the end grows it, gap included";
  ASSERT_EQ(files->write_at(h, 3, nullptr, 0, &done), dos::kOk);
  EXPECT_EQ(SizeOf(*files, h), 3u) << "a write of nothing cuts it";
  std::uint32_t end = 0;
  // A seek from the end needs the size as well, so it falls under the single fstat expected below.
  ASSERT_EQ(files->seek(h, 0, dos::kFromEnd, &end), dos::kOk);
  EXPECT_EQ(end, 3u);
  EXPECT_EQ(sys.counts[Syscalls::kFstat], 1u) << "asked once, then kept";
  EXPECT_EQ(files->close(h), dos::kOk);
  // The writes made "axcd0123" and a gap after it; the cut at 3 leaves its first three bytes.
  EXPECT_EQ(dir.read("S.DBV"), "axc");
}

// Neither handle keeps other writers out, so a size held back by the reader would be stale after
// each change below.
TEST(PosixSize, ASharedHandleSeesWhatAnotherHandleAppends) {
  TempDir dir;
  dir.write("S.DBV", "abcdef");
  Syscalls sys;
  auto files = NewPosixFiles(sys);
  int reader = 0, writer = 0;
  ASSERT_EQ(files->open(dir.file("S.DBV"), dos::kReadWrite | dos::kDenyNone, &reader), dos::kOk);
  ASSERT_EQ(files->open(dir.file("S.DBV"), dos::kReadWrite | dos::kDenyNone, &writer), dos::kOk);
  EXPECT_EQ(SizeOf(*files, reader), 6u);
  std::uint32_t done = 0;
  ASSERT_EQ(files->write_at(writer, 6, "ghij", 4, &done), dos::kOk);
  EXPECT_EQ(SizeOf(*files, reader), 10u);
  ASSERT_EQ(files->write_at(writer, 2, nullptr, 0, &done), dos::kOk);
  EXPECT_EQ(SizeOf(*files, reader), 2u);
  // This change bypasses the file layer, so only a size asked of the file itself can give 16.
  dir.write("S.DBV", "abcdefghijklmnop");  // another program
  EXPECT_EQ(SizeOf(*files, reader), 16u);
}

TEST(PosixSize, AReadPastTheKeptEndShowsBytesSomeoneElseAppended) {
  TempDir dir;
  dir.write("S.DBV", "abcdef");
  Syscalls sys;
  auto files = NewPosixFiles(sys);
  int h = 0;
  ASSERT_EQ(files->open(dir.file("S.DBV"), dos::kReadWrite | dos::kDenyAll, &h), dos::kOk);
  EXPECT_EQ(SizeOf(*files, h), 6u);
  dir.write("S.DBV", "abcdefghij");  // a program that ignores share locks
  char buffer[4];
  std::uint32_t done = 0;
  // By the kept size of 6 nothing lies at offset 6. Getting four bytes proves that size wrong, so
  // it is dropped and the next question finds 10.
  ASSERT_EQ(files->read_at(h, 6, buffer, 4, &done), dos::kOk);
  ASSERT_EQ(done, 4u);
  EXPECT_EQ(SizeOf(*files, h), 10u);
  dir.write("S.DBV", "abc");
  // The read would end at 12, past the kept 10, so it goes to the file. It finds nothing where two
  // bytes were due, and the kept size is dropped again.
  ASSERT_EQ(files->read_at(h, 8, buffer, 4, &done), dos::kOk);
  EXPECT_EQ(done, 0u) << "a read beyond the cached bytes asks the file";
  EXPECT_EQ(SizeOf(*files, h), 3u);
}

// Fails the way mmap does when memory runs out: the comma expression sets errno first, then yields
// MAP_FAILED.
void* no_map(void*, size_t, int, int, int, off_t) { return errno = ENOMEM, MAP_FAILED; }

// Mapped, the reads are copies out of the map; where no map can be had, the
// read cache serves them.
class PosixSizeMapped : public ::testing::TestWithParam<bool> {};

// `start` is a model of the file: each step changes both, and reads around the edges must agree
// with it.
TEST_P(PosixSizeMapped, NearbyReadsOfAnExclusiveHandleCostOneCallAndSeeItsWrites) {
  const bool mapped = GetParam();
  TempDir dir;
  std::string start(10000, 'a');
  dir.write("S.DBV", start);
  Syscalls sys;
  // Must come before the handle's first read or write, since a map is tried just once, at that
  // point.
  if (!mapped) sys.table.mmap = no_map;
  auto files = NewPosixFiles(sys);
  int h = 0;
  ASSERT_EQ(files->open(dir.file("S.DBV"), dos::kReadWrite | dos::kDenyAll, &h), dos::kOk);
  sys.reset_counts();
  char got[8] = {};
  std::uint32_t done = 0;
  ASSERT_EQ(files->read_at(h, 4094, got, 4, &done), dos::kOk);  // across two pages
  ASSERT_EQ(files->read_at(h, 100, got, 6, &done), dos::kOk);
  ASSERT_EQ(files->read_at(h, 5000, got, 8, &done), dos::kOk);
  // Without a map, the first read must bring in enough to serve the two after it.
  EXPECT_EQ(sys.counts[Syscalls::kPread], mapped ? 0u : 1u);
  struct Step {
    std::uint32_t offset;
    std::string bytes;  // written; empty: the file is cut at offset
  };
  // In turn: a write across the page edge at 4096, one that grows the file from 10000 to 10003,
  // one that leaves a gap and ends at 12010, a cut to 11000, and a single byte near the start.
  const Step steps[] = {{4090, "XYZXYZXYZ"}, {9998, "tail+"}, {12000, "past a gap"}, {11000, ""}, {50, "q"}};
  for (const Step& step : steps) {
    if (step.bytes.empty()) {
      ASSERT_EQ(files->write_at(h, step.offset, nullptr, 0, &done), dos::kOk);
      start.resize(step.offset);
    } else {
      // For the one-byte "q" the first part takes it all and the second is empty.
      const auto first = static_cast<std::uint32_t>(std::min<std::size_t>(2, step.bytes.size()));
      ASSERT_EQ(files->write2_at(h, step.offset, step.bytes.data(), first, step.bytes.data() + first,
                                 static_cast<std::uint32_t>(step.bytes.size() - first), &done),
                dos::kOk);
      // The model fills a gap with zero bytes, which is how a file reads where nothing was
      // written.
      if (start.size() < step.offset + step.bytes.size()) start.resize(step.offset + step.bytes.size(), '\0');
      start.replace(step.offset, step.bytes.size(), step.bytes);
    }
    // Each offset lies just before an edge of some step. After the cut, the read at 10990 gets 10
    // bytes and the one at 11996 none.
    for (std::uint32_t at : {0u, 48u, 4088u, 9996u, 10990u, 11996u}) {
      std::string back(16, '\0');
      ASSERT_EQ(files->read_at(h, at, back.data(), 16, &done), dos::kOk);
      back.resize(done);
      // substr throws when it starts past the end, so the start is held to the model's size and
      // gives an empty string there.
      EXPECT_EQ(back, start.substr(std::min<std::size_t>(at, start.size()), 16)) << "at " << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, PosixSizeMapped, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Mapped" : "Cached"; });

// Bytes kept from the first read would still show "abc" after the other handle's write.
TEST(PosixSize, ASharedHandleReadsTheFileEveryTime) {
  TempDir dir;
  dir.write("S.DBV", "abcdef");
  Syscalls sys;
  auto files = NewPosixFiles(sys);
  int reader = 0, writer = 0;
  ASSERT_EQ(files->open(dir.file("S.DBV"), dos::kReadWrite | dos::kDenyNone, &reader), dos::kOk);
  ASSERT_EQ(files->open(dir.file("S.DBV"), dos::kReadWrite | dos::kDenyNone, &writer), dos::kOk);
  char got[3] = {};
  std::uint32_t done = 0;
  ASSERT_EQ(files->read_at(reader, 0, got, 3, &done), dos::kOk);
  ASSERT_EQ(files->write_at(writer, 1, "XY", 2, &done), dos::kOk);
  ASSERT_EQ(files->read_at(reader, 0, got, 3, &done), dos::kOk);
  EXPECT_EQ(std::string(got, 3), "aXY");
}

// Creating over an existing file empties it, so the size starts at 0 and not at the nine old
// bytes.
TEST(PosixSize, ACreatedFileKeepsItsSizeFromEmpty) {
  TempDir dir;
  dir.write("S.DBV", "old bytes");
  Syscalls sys;
  auto files = NewPosixFiles(sys);
  int h = 0;
  ASSERT_EQ(files->create(dir.file("S.DBV"), &h), dos::kOk);
  EXPECT_EQ(SizeOf(*files, h), 0u);
  std::uint32_t done = 0;
  ASSERT_EQ(files->write_at(h, 0, "new", 3, &done), dos::kOk);
  EXPECT_EQ(SizeOf(*files, h), 3u);
}

}  // namespace
}  // namespace dbv::host
