// Whole-file locks between two handles of one process and between processes,
// the time-out, and which operations lock and re-read at all.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/fake_clock.h"
#include "testing/fault_files.h"
#include "testing/temp_store.h"

namespace dbv::testing {
namespace {

// The last argument asks for shared access when false; the exclusive file further down passes
// true.
Item use_shared(TempStore& s, const std::string& path) { return s.call("V_USE", {C(path), C("f"), Nil(), L(false)}); }

TEST(Locking, SecondWholeFileLockTimesOutThenSucceedsAfterRelease) {
  FakeClock holder_clock;
  TempStore holder(nullptr, &holder_clock);
  // Each store has its own clock, so the ticks measured below are those of the waiting store
  // alone.
  FakeClock clock;
  TempStore other(nullptr, &clock);
  std::string path = holder.file("shared.dbv");
  ASSERT_EQ(use_shared(holder, path).number(), 1);
  ASSERT_EQ(use_shared(other, path).number(), 1);
  ASSERT_TRUE(holder.call("V_FLOCK").logical());

  // Returns the setting it replaces, here the initial 0. A wait of 2 seconds is about 36 ticks, 18
  // to the second.
  EXPECT_EQ(other.call("V_LOCKWAIT", {N(2)}).number(), 0);
  std::uint64_t before = clock.monotonic_ticks();
  EXPECT_FALSE(other.call("V_FLOCK").logical());
  EXPECT_EQ(other.last_error(), 5201);
  // About 36 ticks went by, in pauses rather than a busy loop.
  EXPECT_GE(clock.monotonic_ticks() - before, 36u);
  EXPECT_LE(clock.monotonic_ticks() - before, 38u);
  EXPECT_GT(clock.pauses(), 100u);

  EXPECT_TRUE(holder.call("V_FUNLOCK").logical());
  EXPECT_TRUE(other.call("V_FLOCK").logical());
  EXPECT_EQ(other.last_error(), 5201);           // V_FLOCK does not clear an earlier code
  EXPECT_TRUE(other.call("V_FLOCK").logical());  // held already: nothing changes
  // The roles are now swapped. With its wait still 0 the holder would never return, since only
  // this same thread could make the other store let go.
  holder.call("V_LOCKWAIT", {N(1)});
  EXPECT_FALSE(holder.call("V_FLOCK").logical());
  EXPECT_TRUE(other.call("V_FUNLOCK").logical());
}

TEST(Locking, WaitsForAnotherProcessWithoutLimit) {
  TempStore s;
  std::string path = s.file("shared.dbv");
  ASSERT_EQ(use_shared(s, path).number(), 1);
  // Two pipes order the processes: `locked` tells the parent whether the child got the lock,
  // `release` tells the child that the parent is about to ask for it.
  int locked[2], release[2];
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  if (child == 0) {
    TempStore c;
    bool ok = use_shared(c, path).number() == 1 && c.call("V_FLOCK").logical();
    char byte = ok ? 'y' : 'n';
    (void)!write(locked[1], &byte, 1);
    (void)!read(release[0], &byte, 1);  // hold until the parent is about to wait
    // Time for the parent to reach its V_FLOCK, so that it finds the lock taken. Should it come
    // later, it gets the lock at once and the test still passes.
    usleep(100 * 1000);
    c.call("V_FUNLOCK");
    // Leaves without running destructors or the rest of the test program, which the child holds as
    // copies of the parent's.
    _exit(ok ? 0 : 1);
  }
  char byte = 0;
  // Blocks until the child has reported, so the parent cannot take the lock first.
  ASSERT_EQ(read(locked[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  ASSERT_EQ(write(release[1], &byte, 1), 1);
  EXPECT_TRUE(s.call("V_FLOCK").logical());  // lock_wait 0: waits until the child lets go
  EXPECT_EQ(s.last_error(), 0);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Locking, HolderRunsWithoutReReadingAndExclusiveFilesAreNeverLocked) {
  auto posix = NewPosixFiles();
  FaultFiles counted(*posix);
  TempStore s(&counted);
  ASSERT_EQ(use_shared(s, s.file("a.dbv")).number(), 1);
  // Leaves the calls made by V_USE out of the count.
  counted.reset_counts();
  s.call("V_REP", {C("v"), C("      ")});
  EXPECT_EQ(counted.counts().lock, 1);  // each operation locks and re-reads
  EXPECT_EQ(counted.counts().unlock, 1);

  ASSERT_TRUE(s.call("V_FLOCK").logical());
  // After V_FLOCK, whose own lock call must not count. From here needs_header_lock is false, as
  // the slot is marked as locked whole.
  counted.reset_counts();
  std::string p = s.call("V_REP", {C("w"), C("      ")}).text();
  EXPECT_EQ(s.call("V_RETRIEVE", {C(p)}).text(), "w");
  EXPECT_EQ(counted.counts().lock, 0);
  EXPECT_EQ(counted.counts().unlock, 0);
  ASSERT_TRUE(s.call("V_FUNLOCK").logical());

  ASSERT_EQ(s.call("V_USE", {C(s.file("b.dbv")), C("b"), C("NEW"), L(true)}).number(), 2);
  counted.reset_counts();
  p = s.call("V_REP", {C("x"), C("      ")}).text();
  EXPECT_EQ(s.call("V_RETRIEVE", {C(p)}).text(), "x");
  EXPECT_TRUE(s.call("V_FLOCK").logical());
  EXPECT_TRUE(s.call("V_FUNLOCK").logical());
  // Covers V_FLOCK as well: on an exclusive file it succeeds without asking the file system for a
  // lock.
  EXPECT_EQ(counted.counts().lock, 0);
}

TEST(Locking, ClosingAnAreaReleasesItsWholeFileLock) {
  TempStore a;
  TempStore b;
  std::string path = a.file("shared.dbv");
  ASSERT_EQ(use_shared(a, path).number(), 1);
  // A second area keeps the store in use after area 1 closes, so the lock can only have gone with
  // that area.
  ASSERT_EQ(a.call("V_USE", {C(a.file("other.dbv")), C("o"), C("NEW"), L(false)}).number(), 2);
  ASSERT_EQ(use_shared(b, path).number(), 1);
  ASSERT_TRUE(a.call("V_FLOCK", {N(1)}).logical());
  ASSERT_TRUE(a.call("V_CLOSE", {N(1)}).logical());
  // A limit of 1 second makes a lock left behind fail the test; the initial 0 would wait for ever.
  b.call("V_LOCKWAIT", {N(1)});
  EXPECT_TRUE(b.call("V_FLOCK").logical());
  EXPECT_EQ(b.last_error(), 0);
}

TEST(Locking, LockWaitAndCommitSwitches) {
  TempStore s;
  s.call("V_USE", {N(1)});  // fails with 5006: V_LOCKWAIT must leave that code
  EXPECT_EQ(s.call("V_LOCKWAIT", {N(5)}).number(), 0);
  // A negative wait is not taken: the next call still returns 5.
  EXPECT_EQ(s.call("V_LOCKWAIT", {N(-5)}).number(), 5);
  EXPECT_EQ(s.call("V_LOCKWAIT", {N(0)}).number(), 5);
  EXPECT_EQ(s.call("V_LOCKWAIT").number(), 0);
  // Each switch call returns the value before it, so true here shows that commits start switched
  // on.
  EXPECT_TRUE(s.call("V_COMMIT", {L(false)}).logical());
  EXPECT_FALSE(s.call("V_COMMIT").logical());
  EXPECT_TRUE(s.call("V_JOURNAL", {L(false)}).logical());
  EXPECT_FALSE(s.call("V_JOURNAL").logical());
  EXPECT_EQ(s.last_error(), 5006);
}

}  // namespace
}  // namespace dbv::testing
