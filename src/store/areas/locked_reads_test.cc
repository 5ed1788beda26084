// What a shared file's header lock lets the store keep: the bytes its reads
// brought and the size, only from the grant of the lock to its release.
#include "store/areas/locked_reads.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "testing/memory_files.h"

namespace dbv::store {
namespace {

// Counts the reads and size queries that reach the files underneath.
class CountingFiles : public FilesWrapper {
 public:
  using FilesWrapper::FilesWrapper;
  // Sits between the layer and the memory files, so a read answered from a kept span never gets
  // here and leaves the count as it was.
  int read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) override {
    ++reads;
    return FilesWrapper::read_at(handle, offset, buffer, count, done);
  }
  int size(int handle, std::uint32_t* bytes) override {
    ++sizes;
    return FilesWrapper::size(handle, bytes);
  }
  int reads = 0;
  int sizes = 0;
};

class LockedReadsTest : public ::testing::Test {
 protected:
  // The file is made straight through memory_, so both counts are still 0 when a test starts.
  // handle_ is opened through the layer and peer_ beside it: what peer_ writes through memory_ is
  // never told to reads_, as with another process.
  LockedReadsTest() : counting_(memory_), reads_(counting_) {
    int h = 0;
    EXPECT_EQ(memory_.create("F.DBV", &h), 0);
    // 10000 bytes end inside the third page (8192 + 1808), so reads of that page come back short.
    Put(memory_, h, 0, std::string(10000, 'a'));
    EXPECT_EQ(memory_.close(h), 0);
    EXPECT_EQ(reads_.open("F.DBV", dos::kReadWrite | dos::kDenyNone, &handle_), 0);
    EXPECT_EQ(memory_.open("F.DBV", dos::kReadWrite | dos::kDenyNone, &peer_), 0);
  }
  // Takes any Files, so one helper writes through the layer or behind its back.
  static void Put(Files& files, int handle, std::uint32_t at, const std::string& bytes) {
    std::uint32_t done = 0;
    ASSERT_EQ(files.write_at(handle, at, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done), 0);
  }
  // Cut to the count read, so a short read shows as a shorter string.
  std::string Get(std::uint32_t at, std::uint32_t n) {
    std::string out(n, '\0');
    std::uint32_t done = 0;
    EXPECT_EQ(reads_.read_at(handle_, at, out.data(), n, &done), 0);
    out.resize(done);
    return out;
  }
  std::uint32_t Size() {
    std::uint32_t n = 0;
    EXPECT_EQ(reads_.size(handle_, &n), 0);
    return n;
  }

  // Declared from the inside out: each wrapper takes a reference to the one before it, and members
  // are built in this order.
  testing::MemoryFiles memory_;
  CountingFiles counting_;
  LockedReads reads_;
  int handle_ = 0;
  int peer_ = 0;
};

TEST_F(LockedReadsTest, UnderTheLockReadsOfOnePageAndTheSizeCostOneCallEach) {
  ASSERT_EQ(reads_.lock(handle_, 0, 86), 0);
  // The one read that reaches the file: 0 + 84 + 512 of read-ahead rounds up to 4096, so the whole
  // first page is kept and the three reads below, the last ending at 3106, are served from it.
  EXPECT_EQ(Get(0, 84), std::string(84, 'a'));
  EXPECT_EQ(Get(86, 1022), std::string(1022, 'a'));
  EXPECT_EQ(Get(3000, 6), std::string(6, 'a'));
  EXPECT_EQ(Get(3006, 100), std::string(100, 'a'));
  EXPECT_EQ(counting_.reads, 1);
  EXPECT_EQ(Size(), 10000u);
  EXPECT_EQ(Size(), 10000u);
  EXPECT_EQ(counting_.sizes, 1);
  // The position moves as the file's own read would move it.
  std::uint32_t position = 0;
  EXPECT_EQ(reads_.seek(handle_, 0, dos::kFromCurrent, &position), 0);
  EXPECT_EQ(position, 3106u);
}

TEST_F(LockedReadsTest, WithoutTheLockEveryReadGoesToTheFile) {
  Get(0, 84);
  Get(86, 100);
  Size();
  Size();
  EXPECT_EQ(counting_.reads, 2);
  EXPECT_EQ(counting_.sizes, 2);
}

TEST_F(LockedReadsTest, WhatAPeerWroteWhileTheLockWasFreeIsReadAtTheNextLock) {
  ASSERT_EQ(reads_.lock(handle_, 0, 86), 0);
  EXPECT_EQ(Get(100, 4), "aaaa");
  EXPECT_EQ(Size(), 10000u);
  ASSERT_EQ(reads_.unlock(handle_, 0, 86), 0);
  // Unlocking dropped the spans and the size. Had either outlived it, the reads below would give
  // "aaaa" and 10000.
  Put(memory_, peer_, 100, "peer");
  Put(memory_, peer_, 10000, "more");
  ASSERT_EQ(reads_.lock(handle_, 0, 86), 0);
  EXPECT_EQ(Get(100, 4), "peer");
  EXPECT_EQ(Size(), 10004u);
}

TEST_F(LockedReadsTest, TheHoldersOwnWritesGoThroughWhatIsKept) {
  ASSERT_EQ(reads_.lock(handle_, 0, 86), 0);
  EXPECT_EQ(Get(9990, 20), std::string(10, 'a')) << "short at the end of the file";
  // Runs past the kept span, which ended at 10000: its last 5 bytes are patched, it no longer
  // counts as the file's end, and the size becomes 9995 + 10. The next read therefore misses and
  // fetches the page again.
  Put(reads_, handle_, 9995, "0123456789");
  EXPECT_EQ(Size(), 10005u);
  EXPECT_EQ(Get(9990, 20), std::string(5, 'a') + "0123456789");
  std::uint32_t done = 0;
  const char two[] = "xy";
  // Two parts that land side by side, "x" at 50 and "y" at 51.
  ASSERT_EQ(reads_.write2_at(handle_, 50, two, 1, two + 1, 1, &done), 0);
  EXPECT_EQ(Get(49, 4), "axya");
  // A write through another handle of the file leaves nothing kept behind.
  Put(reads_, peer_, 60, "other");
  EXPECT_EQ(Get(60, 5), "other");
  // Nor does a cut.
  ASSERT_EQ(reads_.write_at(handle_, 5000, nullptr, 0, &done), 0);
  EXPECT_EQ(Size(), 5000u);
  EXPECT_EQ(Get(4990, 20), std::string(10, 'a'));
}

// Whatever the holder reads, writes and cuts, and whatever a peer writes while
// the lock is free, every read through the layer gives what the file holds.
TEST_F(LockedReadsTest, ReadsAlwaysGiveTheFilesBytes) {
  // A fixed seed, so that a failing step, named by the trace, comes back on the next run.
  std::mt19937 random(20270103);
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  bool held = false;
  for (int step = 0; step < 100000; ++step) {
    SCOPED_TRACE(step);
    // One offset in three falls in 9000 to 11999, around the file's first end, where short reads
    // and growth happen.
    const std::uint32_t at = pick(3) == 0 ? 9000 + pick(3000) : pick(12000);
    std::uint32_t done = 0;
    switch (pick(10)) {
      case 0:
        ASSERT_EQ(held ? reads_.unlock(handle_, 0, 86) : reads_.lock(handle_, 0, 86), 0);
        held = !held;
        break;
      case 1:
      case 2: {
        const std::string bytes(1 + pick(700), static_cast<char>('a' + pick(26)));
        // A peer writes only while the holder holds nothing.
        Put(held ? static_cast<Files&>(reads_) : static_cast<Files&>(memory_), held ? handle_ : peer_, at, bytes);
        break;
      }
      case 3: {
        const char a[] = "12345", b[] = "xyz";
        // Either part may be empty, which makes the layer forget what it kept instead of patching
        // it.
        ASSERT_EQ(reads_.write2_at(handle_, at, a, pick(6), b, pick(4), &done), 0);
        break;
      }
      case 4:
        if (pick(8) == 0) {
          ASSERT_EQ(reads_.write_at(handle_, 5000 + pick(7000), nullptr, 0, &done), 0);
        }
        break;
      case 5: {
        std::uint32_t kept = 0, real = 0;
        ASSERT_EQ(reads_.size(handle_, &kept), 0);
        ASSERT_EQ(memory_.size(peer_, &real), 0);
        ASSERT_EQ(kept, real);
        break;
      }
      default: {
        // Up to 9000 bytes spans several pages yet stays under kLargestRead, so under the lock
        // these reads still go by way of the spans.
        const std::uint32_t n = 1 + pick(pick(4) == 0 ? 9000 : 300);
        std::string got(n, '\0'), want(n, '\0');
        std::uint32_t got_done = 0, want_done = 0;
        ASSERT_EQ(reads_.read_at(handle_, at, got.data(), n, &got_done), 0);
        ASSERT_EQ(memory_.read_at(peer_, at, want.data(), n, &want_done), 0);
        // The counts come first: bytes past them mean nothing.
        ASSERT_EQ(got_done, want_done);
        ASSERT_EQ(got.substr(0, got_done), want.substr(0, want_done));
      }
    }
  }
}

}  // namespace
}  // namespace dbv::store
