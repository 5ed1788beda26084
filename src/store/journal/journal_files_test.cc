#include "store/journal/journal_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <span>

#include "testing/fault_files.h"
#include "testing/temp_store.h"
#include "tools/verify/verify.h"

namespace dbv::journal {
namespace {

using testing::C;
using testing::FaultFiles;
using testing::L;
using testing::TempDir;
using testing::TempStore;

class Journal : public ::testing::Test {
 protected:
  int open(int mode) {
    int h = 0;
    EXPECT_EQ(journal.open(dir.file("a.dbv"), dos::kReadWrite | mode, &h), 0);
    return h;
  }
  std::string file() { return dir.read("a.dbv"); }
  std::string journal_file() { return dir.read("a.DBJ"); }

  TempDir dir;
  std::unique_ptr<Files> posix = NewPosixFiles();
  FaultFiles faults{*posix};
  JournalFiles journal{faults};
};

TEST_F(Journal, HeldWritesAreReadBackButReachTheFileOnlyAtTheEnd) {
  dir.write("a.dbv", "0123456789");
  int h = open(dos::kDenyAll);
  journal.begin_operation(h);
  std::uint32_t done = 0, size = 0;
  ASSERT_EQ(journal.write_at(h, 8, "ABCD", 4, &done), 0);
  ASSERT_EQ(journal.write_at(h, 20, "Z", 1, &done), 0);
  std::uint32_t position = 0;
  ASSERT_EQ(journal.seek(h, 1, dos::kFromStart, &position), 0);
  ASSERT_EQ(journal.write(h, "b", 1, &done), 0);  // at the tracked position
  char buffer[32] = {};
  ASSERT_EQ(journal.read_at(h, 0, buffer, sizeof buffer, &done), 0);
  const std::string expected = std::string("0b234567ABCD") + std::string(8, '\0') + "Z";
  EXPECT_EQ(std::string(buffer, done), expected);
  ASSERT_EQ(journal.size(h, &size), 0);
  EXPECT_EQ(size, 21u);
  EXPECT_EQ(file(), "0123456789");

  EXPECT_TRUE(journal.end_operation(true));
  EXPECT_EQ(file(), expected);
  EXPECT_EQ(decode_chain(journal_file()).size(), 1u) << "an exclusive file keeps its chain";
  journal.close(h);
  EXPECT_EQ(journal_file(), "") << "and drops it at close";
}

// A write in two parts lands as one, whether it stands apart from the runs
// held already, touches one on either side or overlaps some; operation after
// operation, as the runs' storage is used again.
TEST_F(Journal, TwoPartWritesLandAsOneWhereverTheyFall) {
  struct Case {
    std::uint32_t first_at;  // a plain write of "abcd" first
    std::uint32_t at;        // then "XY" + "Z"
  };
  const Case cases[] = {{0, 10}, {0, 4}, {7, 4}, {2, 1}, {3, 4}, {12, 5}, {20, 5}};
  std::string model = "0123456789012345678901234";
  dir.write("a.dbv", model);
  int h = open(dos::kDenyAll);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first_at << ", " << c.at);
    journal.begin_operation(h);
    std::uint32_t done = 0;
    ASSERT_EQ(journal.write_at(h, c.first_at, "abcd", 4, &done), 0);
    ASSERT_EQ(journal.write2_at(h, c.at, "XY", 2, "Z", 1, &done), 0);
    EXPECT_EQ(done, 3u);
    model.replace(c.first_at, 4, "abcd");
    model.replace(c.at, 3, "XYZ");
    char buffer[40] = {};
    ASSERT_EQ(journal.read_at(h, 0, buffer, sizeof buffer, &done), 0);
    EXPECT_EQ(std::string(buffer, done), model);
    EXPECT_TRUE(journal.end_operation(false));
    EXPECT_EQ(file(), model);
    const std::vector<Extents> chain = decode_chain(journal_file());
    ASSERT_FALSE(chain.empty());
    std::uint32_t end = 0;
    for (const auto& [offset, bytes] : chain.back()) {
      EXPECT_TRUE(offset == 0 || offset > end) << "the record's runs overlap or touch at " << offset;
      end = offset + static_cast<std::uint32_t>(bytes.size());
    }
  }
  journal.close(h);
}

// The calls that reach the file: a write lets go of the pages a handle has
// just read (the old value, the bytes around it), so the journal reads all it
// needs of the file before its first write there.
class CallOrder : public FilesWrapper {
 public:
  using FilesWrapper::FilesWrapper;
  int read_at(int handle, std::uint32_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) override {
    if (handle == watched) calls += 'r';
    return FilesWrapper::read_at(handle, offset, buffer, count, done);
  }
  int write_at(int handle, std::uint32_t offset, const void* buffer, std::uint32_t count,
               std::uint32_t* done) override {
    if (handle == watched) calls += 'w';
    return FilesWrapper::write_at(handle, offset, buffer, count, done);
  }
  int watched = 0;
  std::string calls;
};

TEST(JournalCalls, AnOperationReadsTheFileBeforeItsFirstWriteThere) {
  TempDir dir;
  std::unique_ptr<Files> posix = NewPosixFiles();
  CallOrder order{*posix};
  JournalFiles journal{order};
  dir.write("a.dbv", std::string(20000, '.'));
  int h = 0;
  ASSERT_EQ(journal.open(dir.file("a.dbv"), dos::kReadWrite | dos::kDenyAll, &h), 0);
  order.watched = h;
  journal.begin_operation(h);
  std::uint32_t done = 0;
  // Three pairs of runs close enough to be written as one each, the bytes
  // between them read from the file.
  for (std::uint32_t at : {0u, 8000u, 16000u}) {
    ASSERT_EQ(journal.write_at(h, at, "ab", 2, &done), 0);
    ASSERT_EQ(journal.write_at(h, at + 100, "cd", 2, &done), 0);
  }
  ASSERT_TRUE(journal.end_operation(false));
  EXPECT_LT(order.calls.find_last_of('r'), order.calls.find_first_of('w')) << order.calls;
  EXPECT_EQ(std::count(order.calls.begin(), order.calls.end(), 'w'), 3) << order.calls;
  std::string expected(20000, '.');
  for (std::size_t at : {0u, 8000u, 16000u}) {
    expected.replace(at, 2, "ab");
    expected.replace(at + 100, 2, "cd");
  }
  EXPECT_EQ(dir.read("a.dbv"), expected);
  journal.close(h);
}

// The bytes between two runs are read with them, to be written back between
// them; where that read fails the runs are still saved one by one, and the
// operation goes through.
TEST_F(Journal, AnUnreadableStretchBetweenTwoRunsFailsNothing) {
  dir.write("a.dbv", std::string(20000, '.'));
  int h = open(dos::kDenyAll);
  journal.begin_operation(h);
  std::uint32_t done = 0;
  ASSERT_EQ(journal.write_at(h, 100, "ab", 2, &done), 0);
  ASSERT_EQ(journal.write_at(h, 3000, "cd", 2, &done), 0);
  FaultFiles::Fault unreadable;
  unreadable.kind = FaultFiles::Kind::kRead;
  unreadable.error = dos::kReadFault;
  unreadable.size = 3002 - 100;  // the two runs and what lies between them
  faults.arm(unreadable);
  EXPECT_TRUE(journal.end_operation(false));
  EXPECT_FALSE(faults.armed(FaultFiles::Kind::kRead)) << "the stretch was read";
  std::string expected(20000, '.');
  expected.replace(100, 2, "ab");
  expected.replace(3000, 2, "cd");
  EXPECT_EQ(file(), expected);
  journal.close(h);
}

// What a file whose writes never reached the disk gets back from its chain:
// every record, in order, later ones over earlier ones.
TEST_F(Journal, AFileMadeAnewDropsTheJournalOfTheOneBefore) {
  dir.write("a.DBJ", encode_journal({{0, "X"}}));
  int h = 0;
  std::uint32_t done = 0;
  ASSERT_EQ(journal.create(dir.file("a.dbv"), &h), 0);
  ASSERT_EQ(journal.write_at(h, 0, "abc", 3, &done), 0);
  journal.close(h);
  journal.close(open(dos::kDenyAll));
  EXPECT_EQ(file(), "abc");
  EXPECT_EQ(journal_file(), "");
}

TEST_F(Journal, AChainIsAppliedWholeAndInOrder) {
  dir.write("a.dbv", "..........");
  int h = open(dos::kDenyAll);
  const std::string before = file();
  for (const char* write : {"AAAA", "BB", "C"}) {
    journal.begin_operation(h);
    std::uint32_t done = 0;
    journal.write_at(h, 2, write, static_cast<std::uint32_t>(std::strlen(write)), &done);
    ASSERT_TRUE(journal.end_operation(false));
  }
  const std::string after = file();
  EXPECT_EQ(after, "..CBAA....");
  const std::string chain = journal_file();
  EXPECT_EQ(decode_chain(chain).size(), 3u);
  journal.close(h);

  struct Case {
    const char* name;
    std::string journal;
    std::string file;
  } cases[] = {
      {"whole chain", chain, after},
      {"first two", chain.substr(0, chain.size() - 1), "..BBAA...."},
      {"a stale record of another chain behind", encode_journal({{0, "X"}}, 7) + encode_journal({{1, "Y"}}, 8, 1),
       "X........."},
      {"a record out of sequence", encode_journal({{0, "X"}}, 7) + encode_journal({{1, "Y"}}, 7, 2), "X........."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("a.dbv", before);
    dir.write("a.DBJ", c.journal);
    journal.close(open(dos::kDenyAll));
    EXPECT_EQ(file(), c.file);
  }
}

TEST_F(Journal, AWriteAroundTheJournalEndsTheChain) {
  dir.write("a.dbv", "aaaa");
  int h = open(dos::kDenyAll);
  journal.begin_operation(h);
  std::uint32_t done = 0;
  journal.write_at(h, 0, "b", 1, &done);
  ASSERT_TRUE(journal.end_operation(false));
  ASSERT_EQ(journal.write_at(h, 0, "c", 1, &done), 0);
  EXPECT_TRUE(decode_chain(journal_file()).empty()) << "a replay would put 'b' back over 'c'";
  journal.close(h);
  EXPECT_EQ(file(), "caaa");
}

TEST_F(Journal, ALongChainStartsAgainAtTheFrontOnceTheFileIsCommitted) {
  dir.write("a.dbv", "");
  journal.set_journal_only(true);
  int h = open(dos::kDenyAll);
  const std::string big(JournalFiles::kChainLimit / 3, 'x');
  for (int i = 0; i < 5; ++i) {
    journal.begin_operation(h);
    std::uint32_t done = 0;
    journal.write_at(h, static_cast<std::uint32_t>(i), big.data(), static_cast<std::uint32_t>(big.size()), &done);
    journal.commit(h);
    ASSERT_TRUE(journal.end_operation(true));
  }
  EXPECT_LE(journal_file().size(), JournalFiles::kChainLimit + big.size() + 64);
  EXPECT_LT(decode_chain(journal_file()).size(), 5u);
  EXPECT_EQ(faults.counts().commit, 7)
      << "five of the journal, one of the file when the chain started again, one of the old chain's end";
  journal.close(h);
}

TEST_F(Journal, ACompleteJournalIsAppliedAndATornOneIsNot) {
  const std::string record = encode_journal({{2, "XY"}, {9, "!"}});
  struct Case {
    const char* name;
    std::string journal;
    std::string after;
  } cases[] = {
      {"complete", record, std::string("aaXYaaaa\0!", 10)},
      {"torn", record.substr(0, record.size() - 1), "aaaaaaaa"},
      {"bad checksum", record.substr(0, record.size() - 1) + "?", "aaaaaaaa"},
      {"invalidated", std::string(8, '\0') + record.substr(8), "aaaaaaaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("a.dbv", "aaaaaaaa");
    dir.write("a.DBJ", c.journal);
    int h = open(dos::kDenyAll);
    EXPECT_EQ(file(), c.after);
    EXPECT_EQ(journal_file().substr(0, 8),
              c.journal.substr(0, 7) == "DBVJRNL" ? std::string(8, '\0') : c.journal.substr(0, 8));
    journal.close(h);
  }
}

TEST_F(Journal, ASharedFileIsHealedByWhoeverTakesTheHeaderLock) {
  dir.write("a.dbv", "aaaaaaaa");
  dir.write("a.DBJ", encode_journal({{0, "Z"}}));
  int h = open(dos::kDenyNone);
  EXPECT_EQ(file(), "aaaaaaaa");  // another process may be in the middle of it
  ASSERT_EQ(journal.lock(h, 0, 86), 0);
  journal.recover_at_header_lock(h);
  EXPECT_EQ(file(), "Zaaaaaaa");
  journal.close(h);
}

TEST_F(Journal, AWriteThatFailsWhileApplyingPutsTheFileBack) {
  const std::string original(100, 'o');
  dir.write("a.dbv", original);
  int h = open(dos::kDenyAll);
  journal.begin_operation(h);
  std::uint32_t done = 0;
  journal.write_at(h, 0, "new!", 4, &done);
  // Far enough from the first run not to be written with it; grows the file.
  journal.write_at(h, JournalFiles::kJoinedGap + 50, std::string(100, 'n').data(), 100, &done);
  faults.fail(FaultFiles::Kind::kWrite, 3, dos::kWriteFault);  // journal, first run, second run
  EXPECT_FALSE(journal.end_operation(true));
  EXPECT_EQ(file(), original);
  EXPECT_EQ(journal_file().substr(0, 8), std::string(8, '\0'));
  journal.close(h);
}

// A shared file's journal holds the record of whoever has the header lock:
// a handle that closes, or turns the journal off, without it never writes the
// journal, though an operation of its own failed before.
TEST(SharedJournal, AHandleWithoutTheHeaderLockNeverTouchesAnotherWritersRecord) {
  const std::pair<const char*, std::function<void(JournalFiles&, int)>> ends[] = {
      {"closed", [](JournalFiles& j, int h) { j.close(h); }},
      {"journal turned off",
       [](JournalFiles& j, int h) {
         j.set_enabled(false);
         j.close(h);
       }},
  };
  // A process of its own: its file layer, the journal layer over it, its handle.
  struct Process {
    std::unique_ptr<Files> posix = NewPosixFiles();
    FaultFiles faults{*posix};
    JournalFiles journal{faults};
    int h = 0;
  };
  for (const auto& [how, end] : ends) {
    SCOPED_TRACE(how);
    TempDir dir;
    const std::string original(100, 'o');
    dir.write("a.dbv", original);
    Process failed, dying;
    for (Process* p : {&failed, &dying}) {
      ASSERT_EQ(p->journal.open(dir.file("a.dbv"), dos::kReadWrite | dos::kDenyNone, &p->h), 0);
    }
    failed.journal.begin_operation(failed.h);
    std::uint32_t done = 0;
    failed.journal.write_at(failed.h, 0, "new!", 4, &done);
    failed.faults.fail(FaultFiles::Kind::kWrite, 2, dos::kWriteFault);  // the journal, then the file
    ASSERT_FALSE(failed.journal.end_operation(true));
    ASSERT_EQ(dir.read("a.dbv"), original);
    // Another process takes the header lock and dies half way through applying its record.
    dying.journal.begin_operation(dying.h);
    dying.journal.write_at(dying.h, 0, "BBBB", 4, &done);
    dying.journal.write_at(dying.h, JournalFiles::kJoinedGap + 50, std::string(100, 'b').data(), 100, &done);
    dying.faults.arm({FaultFiles::Kind::kWrite, FaultFiles::Action::kStop, 3});  // its record, its first run
    ASSERT_FALSE(dying.journal.end_operation(true));
    ASSERT_EQ(dir.read("a.dbv"), "BBBB" + original.substr(4)) << "half applied";
    end(failed.journal, failed.h);
    ASSERT_EQ(decode_records(dir.read("a.DBJ")).size(), 1u) << "the other writer's record is there";
    dying.journal.close(dying.h);  // as its death does: nothing it writes reaches the files
    // The next writer completes the operation from it.
    Process next;
    ASSERT_EQ(next.journal.open(dir.file("a.dbv"), dos::kReadWrite | dos::kDenyAll, &next.h), 0);
    next.journal.close(next.h);
    EXPECT_EQ(dir.read("a.dbv"),
              "BBBB" + original.substr(4) + std::string(JournalFiles::kJoinedGap - 50, '\0') + std::string(100, 'b'));
  }
}

// A sync that must make a new size durable too costs the disk a second
// write: durable records of a chain go into bytes the journal holds already.
TEST_F(Journal, DurableRecordsOfAChainLeaveTheJournalsSizeAsItWas) {
  dir.write("a.dbv", std::string(100, 'o'));
  int h = open(dos::kDenyAll);
  std::set<std::size_t> sizes;
  for (int i = 0; i < 10; ++i) {
    journal.begin_operation(h);
    std::uint32_t done = 0;
    journal.write_at(h, static_cast<std::uint32_t>(i), "x", 1, &done);
    journal.commit(h);
    ASSERT_TRUE(journal.end_operation(true));
    sizes.insert(journal_file().size());
  }
  EXPECT_EQ(sizes.size(), 1u);
  EXPECT_EQ(file().substr(0, 10), std::string(10, 'x'));
  journal.close(h);
  EXPECT_EQ(journal_file(), "") << "the journal is cut to nothing at close";
}

TEST_F(Journal, DisabledItWritesStraightThrough) {
  dir.write("a.dbv", "aaaa");
  journal.set_enabled(false);
  int h = open(dos::kDenyAll);
  journal.begin_operation(h);
  std::uint32_t done = 0;
  journal.write_at(h, 0, "b", 1, &done);
  EXPECT_EQ(file(), "baaa");
  EXPECT_TRUE(journal.end_operation(true));
  EXPECT_EQ(journal_file(), "");
  journal.close(h);
}

TEST(JournalPath, ReplacesTheExtension) {
  EXPECT_EQ(JournalFiles::journal_path("C:\\DATA\\NOTES.DBV"), "C:\\DATA\\NOTES.DBJ");
  EXPECT_EQ(JournalFiles::journal_path("old.dir/notes"), "old.dir/notes.JNL");
  EXPECT_EQ(JournalFiles::journal_path("notes.dbv"), "notes.DBJ");
}

// Files that differ only in their extension, or in having one, each have a
// journal of their own.
TEST(JournalPath, NoTwoFilesShareAJournal) {
  const char* names[] = {"DATA.DBV", "DATA.DB2", "DATA", "DATA.DBJ", "DATA.DBV.DBV", "DATA.D", "DATA.DBVX", "DATA.JNL"};
  std::set<std::string> journals;
  for (const char* name : names) {
    EXPECT_TRUE(journals.insert(JournalFiles::journal_path(name)).second) << name;
  }
}

// Through the store: an operation whose writes cannot be applied is undone
// whole, so the value it was to replace stays.
TEST(JournalStore, AFailedReplaceKeepsTheOldValue) {
  auto posix = NewPosixFiles();
  FaultFiles faults(*posix);
  TempStore s(&faults);
  ASSERT_EQ(s.call("V_USE", {C(s.file("v.dbv"))}).number(), 1);
  const std::string old = s.call("V_REP", {C("old value"), C("      ")}).text();
  // Puts the new value too far from the tree and the old block to be written with them.
  s.call("V_REP", {C(std::string(2 * JournalFiles::kJoinedGap, 'f')), C("      ")});
  for (int nth = 1; nth <= 3; ++nth) {  // the record, the tree with the old block, the new block
    faults.fail(FaultFiles::Kind::kWrite, nth, dos::kWriteFault);
    Item got = s.call("V_REP", {C(std::string(300, 'n')), C(old)});
    EXPECT_EQ(got.type(), ItemType::kLogical) << nth;
    EXPECT_EQ(s.last_error(), 7102);
    EXPECT_EQ(s.call("V_RETRIEVE", {C(old)}).text(), "old value");
    faults.disarm();
  }
  // The store's cache and header followed the rollback: it goes on soundly.
  const std::string now = s.call("V_REP", {C(std::string(300, 'n')), C(old)}).text();
  EXPECT_EQ(s.call("V_RETRIEVE", {C(now)}).text(), std::string(300, 'n'));
  s.call("V_CLOSEALL");
  std::string bytes = s.dir().read("v.dbv");
  auto report = tools::verify_dbv(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(report.sound()) << report.findings.front().sentence;
  EXPECT_EQ(report.value_blocks, 2u);  // the new value and the one between
}

TEST(JournalStore, AnArrayStoreWithoutStagingMemoryKeepsTheOldValue) {
  TempStore s;
  ASSERT_EQ(s.call("V_USE", {C(s.file("v.dbv"))}).number(), 1);
  const std::string old = s.call("V_REP", {C("old"), C("      ")}).text();
  s.memory().fail_allocation(1);
  Item got = s.call("V_REP", {Item::NewArray(3), C(old)});
  EXPECT_EQ(s.last_error(), 4001);
  EXPECT_EQ(got.type(), ItemType::kLogical);
  EXPECT_EQ(s.call("V_RETRIEVE", {C(old)}).text(), "old");
}

}  // namespace
}  // namespace dbv::journal
