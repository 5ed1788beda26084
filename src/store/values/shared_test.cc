// Value operations on a shared file wait for a whole-file lock held through
// another handle, or give up with 5201 and change nothing; on an exclusive
// file no lock is ever asked for.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "store/values/value_testing.h"
#include "testing/fake_clock.h"
#include "testing/fault_files.h"

namespace dbv::testing {
namespace {

// A fake clock that runs `action` once, at its n-th pause.
class ActingClock : public FakeClock {
 public:
  // Pauses count from 1, so an n of 0 would never run the action.
  ActingClock(std::uint64_t n, std::function<void()> action) : n_(n), action_(std::move(action)) {}
  void pause(std::uint32_t microseconds) override {
    // The base class counts the pause first, so pauses() already includes this one when it is
    // compared with n_.
    FakeClock::pause(microseconds);
    // Testing for equality makes the action run at one pause only. The second test is needed
    // because calling an empty std::function throws.
    if (pauses() == n_ && action_) action_();
  }

 private:
  std::uint64_t n_;
  std::function<void()> action_;
};

// Two stores open the same file. One takes the whole-file lock and the other tries each kind of
// operation against it, with a fake clock counting the pauses in between.
TEST(SharedFile, OperationsGiveUpAfterTheTimeOutAndChangeNothing) {
  ValueFile holder(nullptr, nullptr, false);
  const std::string p = holder.put(C("held"));
  FakeClock clock;
  TempStore other(nullptr, &clock);
  // The last argument opens the file shared; an exclusive open would take no locks at all.
  ASSERT_EQ(other.call("V_USE", {C(holder.path()), C("v"), Nil(), L(false)}).number(), 1);
  ASSERT_TRUE(holder.s.call("V_FLOCK").logical());
  other.call("V_LOCKWAIT", {N(2)});
  // Taken once the lock is held, so any later difference comes from the operations under test.
  const std::string before = holder.bytes();

  // V_REP appears with a blank pointer and with a live one, because a store that releases nothing
  // must wait for the lock as well.
  const std::vector<std::pair<const char*, std::vector<Item>>> calls = {{"V_REP", {C("new"), C(kBlank)}},
                                                                        {"V_REP", {C("new"), C(p)}},
                                                                        {"V_RETRIEVE", {C(p)}},
                                                                        {"V_RET", {C(p), Nil(), N(2), N(2)}},
                                                                        {"V_DELETE", {C(p)}}};
  for (const auto& [entry, args] : calls) {
    SCOPED_TRACE(entry);
    // Noted anew for each call, to show that every operation waited by itself before giving up.
    const std::uint64_t pauses = clock.pauses();
    const Item got = other.call(entry, args);
    EXPECT_EQ(other.last_error(), 5201);
    // One check serves both kinds of result: the reads give an empty string, V_REP and V_DELETE a
    // logical false.
    EXPECT_TRUE(got.text().empty() && !got.logical());
    EXPECT_GT(clock.pauses(), pauses);
    EXPECT_EQ(holder.bytes(), before);
  }
  // The holder's own operations go on under its whole-file lock.
  EXPECT_EQ(holder.get(p).text(), "held");
  // Once the lock is gone the same read succeeds, so giving up has left the other store usable.
  EXPECT_TRUE(holder.s.call("V_FUNLOCK").logical());
  EXPECT_EQ(other.call("V_RETRIEVE", {C(p)}).text(), "held");
  EXPECT_EQ(other.last_error(), 0);
}

TEST(SharedFile, OperationsWaitUntilTheWholeFileLockIsReleased) {
  ValueFile holder(nullptr, nullptr, false);
  const std::string p = holder.put(C("first"));
  // The holder lets go from inside the other store's 50th pause, so the wait ends without a second
  // thread. The lambda refers to holder, which is therefore declared before the clock.
  ActingClock clock(50, [&] { holder.s.call("V_FUNLOCK"); });
  TempStore other(nullptr, &clock);
  ASSERT_EQ(other.call("V_USE", {C(holder.path()), C("v"), Nil(), L(false)}).number(), 1);
  ASSERT_TRUE(holder.s.call("V_FLOCK").logical());

  const std::string q = other.call("V_REP", {C("second"), C(p)}).text();  // waits without limit
  EXPECT_EQ(other.last_error(), 0);
  // Exactly 50: the attempt after the release succeeds, with no further pause.
  EXPECT_EQ(clock.pauses(), 50u);
  EXPECT_EQ(holder.get(q).text(), "second");
  // The other store released this block, so the holder's own pointer to it must be refused.
  EXPECT_EQ(holder.get(p).text(), "");
  EXPECT_NE(holder.error(), 0);
}

// A read of values takes the header lock shared: another reader in the middle
// of its read (its lock taken shared) keeps out writers, not readers.
TEST(SharedFile, ReadersReadBesideAnotherReaderAndWritersWaitForIt) {
  FakeClock clock;
  ValueFile v(nullptr, &clock, false);
  const std::string p = v.put(C("shared"));
  auto files = NewPosixFiles();
  int reader = 0;
  ASSERT_EQ(files->open(v.path(), dos::kReadWrite | dos::kDenyNone, &reader), 0);
  // The bare handle takes the first 86 bytes shared and keeps them, which puts this reader in the
  // middle of its read for as long as the test needs.
  ASSERT_EQ(files->lock_shared(reader, 0, 86), 0);
  v.s.call("V_LOCKWAIT", {N(1)});
  EXPECT_EQ(v.get(p).text(), "shared");
  EXPECT_EQ(v.error(), 0);
  // Start 2 and count 3 of "shared" give "har"; a partial read gets past the lock like a whole
  // one.
  EXPECT_EQ(v.get(p, {Nil(), N(2), N(3)}).text(), "har");
  EXPECT_EQ(v.error(), 0);
  const std::string before = v.bytes();
  // Even a store under a blank pointer writes to the file, so it must wait for the reader.
  EXPECT_FALSE(v.rep(C("new"), kBlank).logical());
  EXPECT_EQ(v.error(), 5201);
  EXPECT_FALSE(v.s.call("V_DELETE", {C(p)}).logical());
  EXPECT_EQ(v.error(), 5201);
  EXPECT_EQ(v.bytes(), before);
  ASSERT_EQ(files->unlock(reader, 0, 86), 0);
  // The same store goes through once the reader has unlocked, so the lock alone was in the way.
  const std::string q = v.put(C("new"));
  EXPECT_EQ(v.error(), 0);
  EXPECT_EQ(v.get(q).text(), "new");
}

// The holder is another process: the header lock must hold between processes.
TEST(SharedFile, AnotherProcessHoldingTheFileMakesOperationsWait) {
  ValueFile v(nullptr, nullptr, false);
  const std::string p = v.put(C("mine"));
  // Two pipes keep the processes in step: `locked` tells the parent that the child holds the file,
  // `done` tells the child that it may leave.
  int locked[2], done[2];
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // No TempStore here: the child leaves by _exit and must leave no directory.
    auto files = NewPosixFiles();
    auto system_clock = NewSystemClock();
    Memory memory;
    Store holder(*files, memory, *system_clock);
    Frame use = Frame::Of({C(v.path()), Nil(), Nil(), L(false)});
    Frame flock;
    const bool ok = holder.call("V_USE", use) && use.result().number() == 1 && holder.call("V_FLOCK", flock) &&
                    flock.result().logical();
    // The outcome goes to the parent as a letter, because a gtest assertion failing in the child
    // would not reach the parent's results.
    char c = ok ? 'y' : 'n';
    (void)!write(locked[1], &c, 1);
    (void)!read(done[0], &c, 1);
    // Reached only when the parent has written to `done`, so the lock is held throughout the
    // parent's checks. _exit runs no destructors, and the system drops the lock as the process
    // ends.
    _exit(ok ? 0 : 1);
  }
  char c = 0;
  // Blocks until the child has tried to lock; without this the operations below could run before
  // the file is held.
  ASSERT_EQ(read(locked[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  FakeClock clock;
  TempStore other(nullptr, &clock);
  ASSERT_EQ(other.call("V_USE", {C(v.path()), Nil(), Nil(), L(false)}).number(), 1);
  other.call("V_LOCKWAIT", {N(1)});
  const std::string before = v.bytes();
  EXPECT_FALSE(other.call("V_REP", {C("new"), C(p)}).logical());
  EXPECT_EQ(other.last_error(), 5201);
  EXPECT_EQ(other.call("V_RETRIEVE", {C(p)}).text(), "");
  EXPECT_EQ(other.last_error(), 5201);
  EXPECT_EQ(v.bytes(), before);
  (void)!write(done[1], &c, 1);
  int status = 0;
  // Waiting for the child's end makes sure that its lock is gone before the last read.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(other.call("V_RETRIEVE", {C(p)}).text(), "mine");
  EXPECT_EQ(other.last_error(), 0);
  for (int fd : {locked[0], locked[1], done[0], done[1]}) close(fd);
}

TEST(SharedFile, OnlySharedFilesAreEverLocked) {
  for (bool exclusive : {true, false}) {
    auto posix = NewPosixFiles();
    FaultFiles files(*posix);
    ValueFile v(&files, nullptr, exclusive);
    const std::string p = v.put(C("abc"));
    // The inner store writes "def" and the outer one replaces it with a number, so a release is
    // among the counted operations.
    v.put(N(2), v.put(C("def")));
    v.get(p);
    v.del(p);
    v.s.call("V_FLOCK");
    v.s.call("V_FUNLOCK");
    EXPECT_EQ(v.error(), 0);
    if (exclusive) {
      EXPECT_EQ(files.counts().lock, 0);
    } else {
      // Three stores, a read, a delete and V_FLOCK make six operations that need a lock.
      EXPECT_GE(files.counts().lock, 6);
    }
    v.s.call("V_CLOSEALL");
  }
}

}  // namespace
}  // namespace dbv::testing
