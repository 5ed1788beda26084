/*
 * Arms faults on a layer of file services and checks which calls they hit, what those calls answer
 * and which bytes they leave. The fixture runs over real files in a temporary directory; the
 * trigger, wrapper and in-process stop tests run over files in memory. The fault layer counts the
 * calls it gets, lets a fault answer or shorten the one it matches and passes the others on. A
 * fault that ends the process is tried in a forked child, and the parent reads the file
 * afterwards.
 */
#include "testing/fault_files.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/memory_files.h"
#include "testing/temp_store.h"

namespace dbv::testing {
namespace {

using Kind = FaultFiles::Kind;

class FaultFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("F", "abcdef");
    ASSERT_EQ(faults_.open(dir_.file("F"), dos::kReadWrite | dos::kDenyNone, &handle_), dos::kOk);
  }
  void TearDown() override { faults_.close(handle_); }

  TempDir dir_;
  std::unique_ptr<Files> posix_ = NewPosixFiles();
  // Built over *posix_, so it must stay declared after posix_: members are constructed in this
  // order and destroyed in reverse.
  FaultFiles faults_{*posix_};
  int handle_ = 0;
};

// Each case arms a fault for the second call and makes three: the first passes whole, the second
// fails or comes short, and the third passes whole again because a fault fires once.
TEST_F(FaultFilesTest, TheNthTransferFromArmingFailsOrComesShortOnce) {
  char buffer[6];
  std::uint32_t done = 0;
  using Call = std::function<int()>;
  Call write = [&] { return faults_.write_at(handle_, 0, "ABCDEF", 6, &done); };
  Call write2 = [&] { return faults_.write2_at(handle_, 0, "ABC", 3, "DEF", 3, &done); };
  Call sequential = [&] {
    std::uint32_t position = 0;
    // Back to the start each time, as the write before moved the position; otherwise later writes
    // would land behind the first six bytes.
    faults_.seek(handle_, 0, dos::kFromStart, &position);
    return faults_.write(handle_, "ABCDEF", 6, &done);
  };
  Call read = [&] { return faults_.read_at(handle_, 0, buffer, 6, &done); };
  Call commit = [&] {
    // A commit reports no count, so this sets the 6 that the checks shared by all cases expect.
    done = 6;
    return faults_.commit(handle_);
  };
  struct Case {
    const char* name;
    Kind kind;
    bool cut;
    Call* call;
    int fault_error;
    std::uint32_t fault_done;
  } cases[] = {
      {"failed write", Kind::kWrite, false, &write, dos::kWriteFault, 0},
      {"short write", Kind::kWrite, true, &write, dos::kOk, 2},
      {"short write2", Kind::kWrite, true, &write2, dos::kOk, 4},
      {"short sequential write", Kind::kWrite, true, &sequential, dos::kOk, 2},
      {"failed read", Kind::kRead, false, &read, dos::kReadFault, 0},
      {"short read", Kind::kRead, true, &read, dos::kOk, 2},
      {"failed commit", Kind::kCommit, false, &commit, dos::kWriteFault, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeping 4 of write2's 3 + 3 bytes puts the cut inside the second piece: all of ABC and one
    // byte of DEF.
    std::uint32_t keep = c.call == &write2 ? 4 : 2;
    if (c.cut) {
      faults_.cut(c.kind, 2, keep);
    } else {
      faults_.fail(c.kind, 2, c.fault_error);
    }
    EXPECT_EQ((*c.call)(), dos::kOk);
    EXPECT_EQ(done, 6u);
    EXPECT_EQ((*c.call)(), c.fault_error);
    EXPECT_EQ(done, c.fault_done);
    EXPECT_FALSE(faults_.armed(c.kind));
    EXPECT_EQ((*c.call)(), dos::kOk);
    EXPECT_EQ(done, 6u);
  }
}

TEST_F(FaultFilesTest, AShortWriteWritesOnlyWhatItReports) {
  faults_.cut(Kind::kWrite, 1, 3);
  std::uint32_t done = 0;
  EXPECT_EQ(faults_.write2_at(handle_, 0, "XY", 2, "ZW", 2, &done), dos::kOk);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(dir_.read("F"), "XYZdef");
  faults_.cut(Kind::kWrite, 1, 0);  // nothing at all, and no change of size either
  // A plain write of no bytes at 2 would set the size to 2 and leave XY, so a cut to nothing must
  // not be passed on as an empty write.
  EXPECT_EQ(faults_.write_at(handle_, 2, "Q", 1, &done), dos::kOk);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(dir_.read("F"), "XYZdef");
  faults_.fail(Kind::kWrite, 1, dos::kWriteFault);
  faults_.disarm();
  EXPECT_EQ(faults_.write_at(handle_, 0, "1", 1, &done), dos::kOk);
}

TEST_F(FaultFilesTest, CountsEveryCall) {
  std::uint32_t n = 0;
  char buffer[2];
  bool found = false;
  // SetUp has already opened the file through faults_, and the last check wants no opens.
  faults_.reset_counts();
  faults_.read(handle_, buffer, 2, &n);
  faults_.read_at(handle_, 0, buffer, 2, &n);
  faults_.write_at(handle_, 0, "x", 1, &n);
  faults_.lock(handle_, 0, 1);
  faults_.unlock(handle_, 0, 1);
  faults_.commit(handle_);
  faults_.size(handle_, &n);
  faults_.exists(dir_.file("F"), &found);
  const FaultFiles::Counts& c = faults_.counts();
  EXPECT_EQ(c.read, 2);
  EXPECT_EQ(c.write, 1);
  EXPECT_EQ(c.lock + c.unlock + c.commit + c.size + c.exists, 5);
  EXPECT_EQ(c.open + c.create + c.close + c.seek, 0);
}

// Faults armed together, each matching only its own calls: by count, by the
// size of the transfer, by the file's path, once or on every call from then.
TEST(FaultFilesTriggers, EachFaultFiresOnTheCallsItMatches) {
  using Fault = FaultFiles::Fault;
  using Action = FaultFiles::Action;
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    // The answer of each of six writes: 2 bytes to A, 3 to B, 2 to A, 3 to B,
    // 2 to A, 3 to B; a cut write answers 100 + the bytes it put.
    std::vector<int> answers;
  };
  // A fault with no action or error named fails with 29. Half of 3 bytes rounds down to 1, hence
  // 101. The disk with room for 6 takes 2 and 3, then 1 of the next 2 (101), then nothing (100).
  // In the last case the first write matches two faults and answers the 5 of the one armed first;
  // the third write is the second to A and answers 29.
  const Case cases[] = {
      {"the third write", {Fault{.nth = 3}}, {0, 0, 29, 0, 0, 0}},
      {"the second write to B", {Fault{.nth = 2, .path = "B"}}, {0, 0, 0, 29, 0, 0}},
      {"the first write of 2 bytes", {Fault{.size = 2}}, {29, 0, 0, 0, 0, 0}},
      {"every write to B from the second",
       {Fault{.action = Action::kCut, .nth = 2, .keep = 1, .path = "B", .lasting = true}},
       {0, 0, 0, 101, 0, 101}},
      {"half of every write of 3 bytes",
       {Fault{.action = Action::kCut, .keep = FaultFiles::kHalf, .size = 3, .lasting = true}},
       {0, 101, 0, 101, 0, 101}},
      {"a disk that is full after 6 bytes", {Fault{.action = Action::kFill, .keep = 6}}, {0, 0, 101, 100, 100, 100}},
      {"two at once",
       {Fault{.nth = 2, .error = dos::kAccessDenied, .path = "A"}, Fault{.nth = 3, .path = "B"}},
       {0, 0, 5, 0, 0, 29}},
      {"two on one call: the first armed acts",
       {Fault{.nth = 1, .error = dos::kAccessDenied}, Fault{.nth = 1}, Fault{.nth = 2, .path = "A"}},
       {5, 0, 29, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFiles memory;
    FaultFiles faults(memory);
    int a = 0, b = 0;
    ASSERT_EQ(faults.create("DIR/A", &a), dos::kOk);
    ASSERT_EQ(faults.create("DIR/B", &b), dos::kOk);
    // Armed after the creates and in list order, because that order decides which fault acts when
    // two match.
    for (const auto& f : c.faults) faults.arm(f);
    std::vector<int> answers;
    for (int i = 0; i < 6; ++i) {
      const bool to_a = i % 2 == 0;
      std::uint32_t done = 0;
      int e = faults.write(to_a ? a : b, "xyz", to_a ? 2 : 3, &done);
      answers.push_back(e != dos::kOk ? e : done == (to_a ? 2u : 3u) ? 0 : 100 + static_cast<int>(done));
    }
    EXPECT_EQ(answers, c.answers);
    // Lasting faults and the full disk have fired by now, so they too count as no longer armed.
    EXPECT_FALSE(faults.armed(FaultFiles::Kind::kWrite));
  }
}

// A killed write puts what it keeps, and nothing after it reaches the file.
// A layer built over another layer calls it, not the files beneath it.
TEST(FilesWrapperOverAWrapper, ForwardsThroughIt) {
  MemoryFiles memory;
  FaultFiles faults(memory);
  FilesWrapper outer(faults);
  int handle = 0;
  ASSERT_EQ(outer.create("/w/F", &handle), dos::kOk);
  EXPECT_EQ(faults.counts().create, 1);
  EXPECT_EQ(outer.close(handle), dos::kOk);
}

TEST(FaultFilesKill, TheProcessDiesAtTheChosenWriteWithPartOfItsBytes) {
  TempDir dir;
  for (std::uint32_t keep : {FaultFiles::kHalf, 0u}) {
    SCOPED_TRACE(keep);
    dir.write("K", "");
    pid_t child = fork();
    if (child == 0) {
      auto posix = NewPosixFiles();
      FaultFiles faults(*posix);
      faults.arm({.kind = Kind::kWrite, .action = FaultFiles::Action::kKill, .nth = 2, .keep = keep});
      int h = 0;
      std::uint32_t done = 0;
      (void)faults.open(dir.file("K"), dos::kReadWrite | dos::kDenyAll, &h);
      (void)faults.write_at(h, 0, "first", 5, &done);
      (void)faults.write2_at(h, 5, "sec", 3, "ond", 3, &done);
      (void)faults.write_at(h, 11, "third", 5, &done);
      // Reached only if the kill did not happen; the parent then sees a normal exit and fails.
      // _exit also keeps the child from going on into the test runner and the destructors it
      // inherited.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    // Half of the joined 6 bytes is sec; keeping 0 leaves just the first write.
    EXPECT_EQ(dir.read("K"), keep == 0 ? "first" : "firstsec");
  }
}

// Killed inside the process: the write puts what it keeps, and no change
// after it reaches the files, while what is there can still be read.
TEST(FaultFilesKill, AStopInsideTheProcessLetsNothingAfterItThrough) {
  MemoryFiles memory;
  FaultFiles faults(memory);
  faults.arm({.kind = Kind::kWrite, .action = FaultFiles::Action::kStop, .nth = 2, .keep = FaultFiles::kHalf});
  int h = 0, other = 0;
  std::uint32_t done = 0;
  ASSERT_EQ(faults.create("K", &h), dos::kOk);
  EXPECT_EQ(faults.write_at(h, 0, "first", 5, &done), dos::kOk);
  // Unlike a cut, the stopping write answers an error although its first 3 bytes, sec, went in.
  EXPECT_EQ(faults.write2_at(h, 5, "sec", 3, "ond", 3, &done), dos::kWriteFault);
  EXPECT_EQ(faults.write_at(h, 8, "third", 5, &done), dos::kWriteFault);
  // An empty write at 0 would cut the file to nothing, so it has to be refused like the others.
  EXPECT_EQ(faults.write_at(h, 0, "", 0, &done), dos::kWriteFault);
  EXPECT_EQ(faults.commit(h), dos::kWriteFault);
  EXPECT_EQ(faults.create("NEW", &other), dos::kWriteFault);
  char back[16];
  EXPECT_EQ(faults.read_at(h, 0, back, sizeof back, &done), dos::kOk);
  EXPECT_EQ(std::string(back, done), "firstsec");
  EXPECT_EQ(faults.close(h), dos::kOk);
}

}  // namespace
}  // namespace dbv::testing
