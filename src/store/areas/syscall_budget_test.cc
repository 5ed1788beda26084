// System calls per value operation on an exclusive file, counted by the host's
// syscall table: reading a plain value and replacing one in place stay within
// a fixed budget, and a commit syncs only a file that was written.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/posix_files.h"
#include "host/syscalls.h"
#include "testing/temp_store.h"

namespace dbv::testing {
namespace {

using host::Syscalls;

struct Budget {
  const char* name;
  bool journal;
  bool commit;
  bool journal_only;
  double retrieve;  // at most, per V_RETRIEVE of a value not read yet: copied out of the file's map
  double replace;   // at most, per V_REP over a value of the same size
  std::uint64_t syncs_per_replace;
  double resize;  // at most, per V_REP over a value of another size
};

const Budget kBudgets[] = {
    // Writes over the file's bytes are copies into its map: what is left is
    // the record, the syncs, and a block that lengthens the file.
    {"NoJournalCommitOff", false, false, false, 0, 0.1, 0, 1.1},
    {"NoJournalCommitOn", false, true, false, 0, 1.1, 1, 2.1},
    {"JournalCommitOff", true, false, false, 0, 1.1, 0, 2.1},
    {"JournalCommitOn", true, true, false, 0, 3.1, 2, 4.1},  // the journal, then the file
    {"JournalOnlyCommitOn", true, true, true, 0, 2.1, 1, 3.1},
};

// A store over a file of kValues short values between long ones (each on
// pages of its own), counting the system calls of its file layer.
class CountedStore {
 protected:
  static constexpr int kValues = 40;

  CountedStore(const char* name, bool exclusive, bool journal, bool commit, bool journal_only)
      : files_(host::NewPosixFiles(sys_)), s_(files_.get()), path_(s_.file(name)), exclusive_(exclusive) {
    Open();
    s_.call("V_JOURNAL", {L(journal)});
    s_.call("V_COMMIT", {L(commit)});
    s_.call("V_JCOMMIT", {L(journal_only)});
    for (int i = 0; i < kValues; ++i) {
      pointers_.push_back(Put(std::string(100, static_cast<char>('a' + i % 26)), "      "));
      Put(std::string(5000, '-'), "      ");
    }
  }
  void Open() { s_.call("V_USE", {C(path_), C("b"), Nil(), L(exclusive_)}); }
  std::string Put(const std::string& value, const std::string& pointer) {
    Item got = s_.call("V_REP", {C(value), C(pointer)});
    EXPECT_EQ(got.type(), ItemType::kCharacter);
    return got.text();
  }
  // The last close of an exclusive file takes its empty journal away: the
  // first write of the next session makes it anew, once.
  void MakeJournal() { s_.call("V_DELETE", {C(Put("first", "      "))}); }
  // The calls per operation over all the values, with the counts by kind.
  template <typename Op>
  double PerOp(Op op) {
    sys_.reset_counts();
    for (int i = 0; i < kValues; ++i) op(i);
    return static_cast<double>(sys_.total) / kValues;
  }

  Syscalls sys_;
  std::unique_ptr<Files> files_;
  TempStore s_;
  std::string path_;
  bool exclusive_;
  std::vector<std::string> pointers_;
};

class SyscallBudget : public CountedStore, public ::testing::TestWithParam<Budget> {
 protected:
  SyscallBudget() : CountedStore("B.DBV", true, GetParam().journal, GetParam().commit, GetParam().journal_only) {
    // Opened anew, so that reads find the values cold.
    s_.call("V_CLOSEALL");
    Open();
  }
};

TEST_P(SyscallBudget, RetrieveAndReplaceStayWithinTheirCalls) {
  const Budget& b = GetParam();
  double retrieve = PerOp([&](int i) {
    EXPECT_EQ(s_.call("V_RETRIEVE", {C(pointers_[i])}).text(), std::string(100, static_cast<char>('a' + i % 26)));
  });
  EXPECT_LE(retrieve, b.retrieve);
  EXPECT_LE(sys_.counts[Syscalls::kFstat], 1u) << "an exclusive file's size is asked once, then kept";
  EXPECT_EQ(sys_.counts[Syscalls::kFdatasync] + sys_.counts[Syscalls::kFsync], 0u) << "nothing written, nothing synced";
  double again = PerOp([&](int i) {
    EXPECT_EQ(s_.call("V_RETRIEVE", {C(pointers_[i])}).text(), std::string(100, static_cast<char>('a' + i % 26)));
  });
  EXPECT_EQ(again, 0) << "a value read once is read again from the kept bytes";

  MakeJournal();
  double replace = PerOp([&](int i) { pointers_[i] = Put(std::string(100, 'z'), pointers_[i]); });
  EXPECT_LE(replace, b.replace);
  EXPECT_EQ(sys_.counts[Syscalls::kFstat], 0u);
  EXPECT_EQ(sys_.counts[Syscalls::kFdatasync], b.syncs_per_replace * kValues);
  EXPECT_EQ(sys_.counts[Syscalls::kFsync], 0u) << "data syncs suffice";
  EXPECT_EQ(s_.last_error(), 0);
  for (const std::string& p : pointers_) EXPECT_EQ(s_.call("V_RETRIEVE", {C(p)}).text(), std::string(100, 'z'));

  std::vector<std::string> stored;
  for (int i = 0; i < kValues; ++i) {
    stored.push_back(Put(std::string(100, 'y'), "      "));
    Put(std::string(5000, '-'), "      ");
  }
  double reread = PerOp([&](int i) { EXPECT_EQ(s_.call("V_RETRIEVE", {C(stored[i])}).text(), std::string(100, 'y')); });
  EXPECT_EQ(reread, 0) << "a value just stored is read from the kept pages";
}

// The old block goes back to the free space (its two free tags written as
// one run with the journal) and the new one goes to the end of the file.
TEST_P(SyscallBudget, ReplacingByAnotherSizeStaysWithinItsCalls) {
  const Budget& b = GetParam();
  MakeJournal();
  double resize = PerOp([&](int i) { pointers_[i] = Put(std::string(300, 'r'), pointers_[i]); });
  EXPECT_LE(resize, b.resize);
  EXPECT_EQ(sys_.counts[Syscalls::kFdatasync], b.syncs_per_replace * kValues);
  EXPECT_EQ(s_.last_error(), 0);
  for (const std::string& p : pointers_) EXPECT_EQ(s_.call("V_RETRIEVE", {C(p)}).text(), std::string(300, 'r'));
}

// Where no map of the file can be had (a network file system, a failed
// mmap), the read cache serves the reads of an exclusive file.
class UnmappedSyscallBudget : public CountedStore, public ::testing::Test {
 protected:
  UnmappedSyscallBudget() : CountedStore("U.DBV", true, true, false, false) {
    sys_.table.mmap = [](void*, size_t, int, int, int, off_t) { return errno = ENOMEM, MAP_FAILED; };
    s_.call("V_CLOSEALL");
    Open();
  }
};

TEST_F(UnmappedSyscallBudget, AValueCostsOneReadForItsPrefixAndBytesThenNone) {
  for (const char* round : {"cold", "kept"}) {
    SCOPED_TRACE(round);
    const double retrieve = PerOp([&](int i) {
      EXPECT_EQ(s_.call("V_RETRIEVE", {C(pointers_[i])}).text(), std::string(100, static_cast<char>('a' + i % 26)));
    });
    EXPECT_LE(retrieve, std::string_view(round) == "cold" ? 1 : 0);
    EXPECT_EQ(sys_.counts[Syscalls::kMmap], 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SyscallBudget, ::testing::ValuesIn(kBudgets),
                         [](const auto& info) { return std::string(info.param.name); });

// On a shared file every call is a round trip to wherever the file lives, and
// nothing is kept from one operation to the next: the budget is the protocol's
// own. A read takes the header lock, looks for a live journal a peer left,
// reads the block's page (prefix, bytes and the block's end in one) and lets
// the lock go; a store reads the header's page (the first root with it) and
// tells the size once, then writes the record, the block and the record's
// invalidation; a replace by another size reads the old block's page too and
// writes its free tags.
struct SharedBudget {
  const char* name;
  bool journal;
  double retrieve;  // at most, per V_RETRIEVE
  double store;     // at most, per V_REP of a new value
  double resize;    // at most, per V_REP over a value of another size
};

const SharedBudget kSharedBudgets[] = {
    {"JournalCommitOff", true, 4, 8, 11},
    // Without a journal beside the file, the look for one a peer may have
    // left is a look-up of its name, letter case folded, at every lock.
    {"NoJournalCommitOff", false, 15, 17, 22},
};

class SharedSyscallBudget : public CountedStore, public ::testing::TestWithParam<SharedBudget> {
 protected:
  SharedSyscallBudget() : CountedStore("S.DBV", false, GetParam().journal, false, false) {}
};

TEST_P(SharedSyscallBudget, EachOperationMakesOnlyTheCallsItsProtocolNeeds) {
  const SharedBudget& b = GetParam();
  double retrieve = PerOp([&](int i) {
    EXPECT_EQ(s_.call("V_RETRIEVE", {C(pointers_[i])}).text(), std::string(100, static_cast<char>('a' + i % 26)));
  });
  EXPECT_LE(retrieve, b.retrieve);
  EXPECT_EQ(sys_.counts[Syscalls::kFstat], 0u) << "a read asks no size";
  if (b.journal) {
    EXPECT_EQ(sys_.counts[Syscalls::kStat], 0u) << "the journal's name is not looked up while it is open";
  }

  double store = PerOp([&](int) { Put(std::string(100, 'n'), "      "); });
  EXPECT_LE(store, b.store);
  EXPECT_LE(sys_.counts[Syscalls::kFstat], std::uint64_t{kValues}) << "the size is told once an operation";

  double resize = PerOp([&](int i) { pointers_[i] = Put(std::string(300, 'r'), pointers_[i]); });
  EXPECT_LE(resize, b.resize);
  EXPECT_LE(sys_.counts[Syscalls::kFstat], std::uint64_t{kValues});
  EXPECT_EQ(s_.last_error(), 0);
  for (const std::string& p : pointers_) EXPECT_EQ(s_.call("V_RETRIEVE", {C(p)}).text(), std::string(300, 'r'));
}

INSTANTIATE_TEST_SUITE_P(Modes, SharedSyscallBudget, ::testing::ValuesIn(kSharedBudgets),
                         [](const auto& info) { return std::string(info.param.name); });

// The data syncs of each file, by the name the descriptor was opened under.
std::map<std::string, int>& SyncsByFile() {
  static std::map<std::string, int> syncs;
  return syncs;
}
int CountingDatasync(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  const std::string path = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
  ++SyncsByFile()[path.substr(path.find_last_of('/') + 1)];
  return ::fdatasync(fd);
}

// With the commit switch on, an operation is committed in the file itself by
// the time its entry point returns, unless only the journal is to be committed.
TEST(CommitsPerFile, EachDurableOperationCommitsTheFileUnlessTheJournalAloneIsAsked) {
  for (bool journal_only : {false, true}) {
    SCOPED_TRACE(journal_only ? "journal only" : "default");
    Syscalls sys;
    sys.table.fdatasync = CountingDatasync;
    auto files = host::NewPosixFiles(sys);
    TempStore s(files.get());
    if (journal_only) s.call("V_JCOMMIT", {L(true)});
    s.call("V_USE", {C(s.file("C.DBV")), C("c"), Nil(), L(true)});
    std::string p(6, ' ');
    p = s.call("V_REP", {C("first"), C(p)}).text();
    SyncsByFile().clear();
    constexpr int kOps = 20;
    for (int i = 0; i < kOps; ++i) p = s.call("V_REP", {C(std::string(100, static_cast<char>('a' + i))), C(p)}).text();
    EXPECT_EQ(s.last_error(), 0);
    EXPECT_EQ(SyncsByFile()["C.DBJ"], kOps);
    EXPECT_EQ(SyncsByFile()["C.DBV"], journal_only ? 0 : kOps);
    s.call("V_CLOSEALL");
    EXPECT_EQ(SyncsByFile()["C.DBV"], journal_only ? 1 : kOps) << "the chain's end commits the file";
  }
}

// A writer of a shared file with the journal off, beside a journal another
// writer left, makes the invalidation of the last record durable before its
// first write around it; once that is done, and no record has been written
// since, each operation commits the file alone.
TEST(CommitsPerFile, AJournalOffWriterBesideAJournalCommitsOnlyTheFileOnceTheLastRecordIsSpent) {
  Syscalls sys;
  sys.table.fdatasync = CountingDatasync;
  auto files = host::NewPosixFiles(sys);
  TempStore s(files.get());
  s.call("V_USE", {C(s.file("D.DBV")), C("d"), Nil(), L(false)});
  std::string p = s.call("V_REP", {C("journaled"), C(std::string(6, ' '))}).text();
  s.call("V_JOURNAL", {L(false)});
  SyncsByFile().clear();
  constexpr int kOps = 20;
  for (int i = 0; i < kOps; ++i) p = s.call("V_REP", {C(std::string(100, static_cast<char>('a' + i))), C(p)}).text();
  EXPECT_EQ(s.last_error(), 0);
  EXPECT_EQ(SyncsByFile()["D.DBV"], kOps);
  EXPECT_EQ(SyncsByFile()["D.DBJ"], 1) << "the last record's invalidation, made durable once";
  EXPECT_EQ(s.call("V_RETRIEVE", {C(p)}).text(), std::string(100, 'a' + kOps - 1));

  // A peer's record written since is invalidated durably again before the next write around it.
  TempStore peer(files.get());
  ASSERT_EQ(peer.call("V_USE", {C(s.file("D.DBV")), C("d"), Nil(), L(false)}).number(), 1);
  const std::string q = peer.call("V_REP", {C("peer's"), C(std::string(6, ' '))}).text();
  EXPECT_EQ(peer.last_error(), 0);
  SyncsByFile().clear();
  p = s.call("V_REP", {C("after the peer"), C(p)}).text();
  EXPECT_EQ(SyncsByFile()["D.DBJ"], 1);
  EXPECT_EQ(SyncsByFile()["D.DBV"], 1);
  EXPECT_EQ(s.call("V_RETRIEVE", {C(q)}).text(), "peer's");
}

}  // namespace
}  // namespace dbv::testing
