// The file size a handle keeps for itself: only a handle that keeps every
// other writer out may keep it, and it must follow its own writes exactly.
#include <gtest/gtest.h>

#include <string>

#include "host/posix_files.h"
#include "host/syscalls.h"
#include "testing/temp_store.h"

namespace dbv::host {
namespace {

using dbv::testing::TempDir;

std::uint32_t SizeOf(Files& files, int handle) {
  std::uint32_t bytes = 0;
  EXPECT_EQ(files.size(handle, &bytes), dos::kOk);
  return bytes;
}

TEST(PosixSize, AnExclusiveHandleKeepsTheSizeThroughWritesAndCuts) {
  TempDir dir;
  dir.write("S.DBV", "abcdef");
  Syscalls sys;
  auto files = NewPosixFiles(sys);
  int h = 0;
  ASSERT_EQ(files->open(dir.file("S.DBV"), dos::kReadWrite | dos::kDenyAll, &h), dos::kOk);
  sys.reset_counts();
  std::uint32_t done = 0;
  EXPECT_EQ(SizeOf(*files, h), 6u);
  ASSERT_EQ(files->write_at(h, 4, "0123", 4, &done), dos::kOk);
  EXPECT_EQ(SizeOf(*files, h), 8u);
  ASSERT_EQ(files->write_at(h, 1, "x", 1, &done), dos::kOk);
  EXPECT_EQ(SizeOf(*files, h), 8u) << "a write inside the file does not grow it";
  ASSERT_EQ(files->write2_at(h, 20, "ab", 2, "cd", 2, &done), dos::kOk);
  EXPECT_EQ(SizeOf(*files, h), 24u) << "a write past the end grows it, gap included";
  ASSERT_EQ(files->write_at(h, 3, nullptr, 0, &done), dos::kOk);
  EXPECT_EQ(SizeOf(*files, h), 3u) << "a write of nothing cuts it";
  std::uint32_t end = 0;
  ASSERT_EQ(files->seek(h, 0, dos::kFromEnd, &end), dos::kOk);
  EXPECT_EQ(end, 3u);
  EXPECT_EQ(sys.counts[Syscalls::kFstat], 1u) << "asked once, then kept";
  files->close(h);
  EXPECT_EQ(dir.read("S.DBV"), "axc");
}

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
  ASSERT_EQ(files->read_at(h, 6, buffer, 4, &done), dos::kOk);
  ASSERT_EQ(done, 4u);
  EXPECT_EQ(SizeOf(*files, h), 10u);
  dir.write("S.DBV", "abc");
  ASSERT_EQ(files->read_at(h, 0, buffer, 4, &done), dos::kOk);
  ASSERT_EQ(done, 3u);
  EXPECT_EQ(SizeOf(*files, h), 3u);
}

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
