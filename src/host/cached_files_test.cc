#include "host/cached_files.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/memory_files.h"

namespace dbv::host {
namespace {

constexpr int kRwAll = dos::kReadWrite | dos::kDenyAll;
constexpr int kRwNone = dos::kReadWrite | dos::kDenyNone;

// In-memory files that count the reads reaching them, and may say that every
// handle reads through a map.
class CountedFiles : public testing::MemoryFiles {
 public:
  int read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) override {
    ++reads;
    return MemoryFiles::read_at(handle, offset, buffer, count, done);
  }
  bool mapped(int) override { return maps; }

  int reads = 0;
  bool maps = false;
};

class CachedFilesTest : public ::testing::Test {
 protected:
  CachedFilesTest() {
    memory_.bytes("F.DBV").assign(3 * ReadCache::kPage, 'x');
    for (std::size_t i = 0; i < memory_.bytes("F.DBV").size(); ++i) {
      memory_.bytes("F.DBV")[i] = static_cast<std::uint8_t>('a' + i % 26);
    }
  }
  int open(int mode) {
    int handle = 0;
    EXPECT_EQ(files_.open("F.DBV", mode, &handle), dos::kOk);
    return handle;
  }
  std::string read(int handle, std::uint32_t offset, std::uint32_t count) {
    std::string bytes(count, '\0');
    std::uint32_t done = 0;
    EXPECT_EQ(files_.read_at(handle, offset, bytes.data(), count, &done), dos::kOk);
    bytes.resize(done);
    return bytes;
  }
  std::string file(std::uint32_t offset, std::uint32_t count) {
    const auto& bytes = memory_.bytes("F.DBV");
    return std::string(bytes.begin() + offset, bytes.begin() + offset + count);
  }
  void write(int handle, std::uint32_t offset, const std::string& bytes) {
    std::uint32_t done = 0;
    EXPECT_EQ(files_.write_at(handle, offset, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done), dos::kOk);
    EXPECT_EQ(done, bytes.size());
  }
  // The reads that reached the files beneath for a few small reads near one
  // another, each checked against the file.
  int reads_of_nearby(int handle) {
    memory_.reads = 0;
    for (std::uint32_t offset : {100u, 106u, 300u, 2000u}) {
      EXPECT_EQ(read(handle, offset, 6), file(offset, 6));
      std::uint32_t position = 0;
      EXPECT_EQ(files_.seek(handle, 0, dos::kFromCurrent, &position), dos::kOk);
      EXPECT_EQ(position, offset + 6);
    }
    return memory_.reads;
  }

  CountedFiles memory_;
  CachedFiles files_{memory_, memory_};
};

// Only a handle that keeps every other writer out and reads through no map
// keeps what it read: any other handle's file may change between two reads.
TEST_F(CachedFilesTest, OnlyASoleUnmappedHandleKeepsItsPages) {
  struct Case {
    const char* name;
    int mode;
    bool maps;
    int reads;
  };
  const Case cases[] = {
      {"sole", kRwAll, false, 1},
      {"shared", kRwNone, false, 4},
      {"bypassing", kRwNone | dos::kBypassShare, false, 4},
      {"mapped", kRwAll, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_.maps = c.maps;
    const int h = open(c.mode);
    EXPECT_EQ(reads_of_nearby(h), c.reads);
    EXPECT_EQ(files_.close(h), dos::kOk);
  }
}

TEST_F(CachedFilesTest, ASoleHandlesWritesGoThroughWhatItKeeps) {
  const int h = open(kRwAll);
  EXPECT_EQ(reads_of_nearby(h), 1);
  write(h, 104, "WRITTEN");
  EXPECT_EQ(file(104, 7), "WRITTEN");  // the file is written at once
  memory_.reads = 0;
  EXPECT_EQ(read(h, 100, 16), file(100, 16));
  EXPECT_EQ(memory_.reads, 0);
  // Cut back and lengthened again: the kept pages go with the old end.
  write(h, 50, "");
  write(h, 60, "");
  EXPECT_EQ(read(h, 40, 30), file(40, 20));
  EXPECT_EQ(read(h, 100, 10), "");
}

// A handle that bypasses the share modes is the only other way into a sole
// handle's file: what it writes is seen at the sole handle's next read.
TEST_F(CachedFilesTest, ABypassingWriteIsSeenAtOnce) {
  const int sole = open(kRwAll);
  EXPECT_EQ(read(sole, 0, 10), file(0, 10));
  const int bypass = open(kRwNone | dos::kBypassShare);
  write(bypass, 2, "XY");
  EXPECT_EQ(read(sole, 0, 10), file(0, 10));
  EXPECT_EQ(read(sole, 2, 2), "XY");
  // Its close too: it may have seen bytes a program heedless of the share lock changed.
  memory_.bytes("F.DBV")[5] = 'Z';
  EXPECT_EQ(files_.close(bypass), dos::kOk);
  EXPECT_EQ(read(sole, 5, 1), "Z");
}

}  // namespace
}  // namespace dbv::host
