// How a journal ends (at close, when turned off) without losing what it still
// holds for the file: an operation the file could neither take nor give back,
// or writes that only the journal made durable.
#include <gtest/gtest.h>

#include <string>

#include "store/journal/journal_files.h"
#include "store/journal/journal_record.h"
#include "testing/fault_files.h"
#include "testing/temp_store.h"

namespace dbv::journal {
namespace {

using testing::FaultFiles;
using testing::TempDir;

class JournalEnding : public ::testing::Test {
 protected:
  int open(int share) {
    int h = 0;
    EXPECT_EQ(journal.open(dir.file("a.dbv"), dos::kReadWrite | share, &h), 0);
    return h;
  }
  void write(int h, std::uint32_t offset, const std::string& bytes) {
    std::uint32_t done = 0;
    ASSERT_EQ(journal.write_at(h, offset, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done), 0);
  }

  TempDir dir;
  std::unique_ptr<Files> posix = NewPosixFiles();
  FaultFiles below{*posix};                      // sees only the writes that got past `above`
  FaultFiles above{static_cast<Files&>(below)};  // not a copy of `below`
  JournalFiles journal{above};
};

// The second run of the operation fails, and so does putting the first back:
// the file holds half of it. The operation was reported failed, so what its
// journal leaves puts the file back as it was, at once or at the next open,
// never completes it.
TEST_F(JournalEnding, AnOperationLeftHalfAppliedIsPutBackAtTheNextOpen) {
  // The second run lies too far from the first to be written with it.
  const std::uint32_t second = JournalFiles::kJoinedGap + 100;
  const std::string original(second + 100, 'o');
  struct Case {
    const char* name;
    int share;
    bool turn_off;  // journaling is turned off before the close
  } cases[] = {
      {"exclusive", dos::kDenyAll, false},
      {"shared", dos::kDenyNone, false},
      {"exclusive, journal turned off", dos::kDenyAll, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("a.dbv", original);
    dir.write("a.DBJ", "");
    journal.set_enabled(true);
    int h = open(c.share);
    journal.begin_operation(h);
    write(h, 0, "new!");
    write(h, second, "NEW!");
    journal.commit(h);
    above.fail(FaultFiles::Kind::kWrite, 3, dos::kWriteFault);  // record, first run, second run
    // Below: the record, the first run, the record that puts it back, then the first run put back.
    below.fail(FaultFiles::Kind::kWrite, 4, dos::kWriteFault);
    EXPECT_FALSE(journal.end_operation(true));
    above.disarm();
    below.disarm();
    if (c.turn_off) journal.set_enabled(false);
    journal.close(h);

    h = open(c.share);
    ASSERT_EQ(journal.lock(h, 0, 86), 0);
    journal.recover_at_header_lock(h);
    EXPECT_EQ(dir.read("a.dbv"), original);
    journal.close(h);
  }
}

// A journal-only commit made durable what was written so far through the
// journal alone; before the journal is cut at close, the file itself must be
// committed.
TEST_F(JournalEnding, WhatACommitMadeDurableIsCommittedInTheFileBeforeTheJournalGoes) {
  struct Case {
    const char* name;
    bool inside;  // the commit comes inside an operation that writes nothing
  } cases[] = {{"commit between operations", false}, {"operation that only commits", true}};
  journal.set_journal_only(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("a.dbv", "aaaa");
    int h = open(dos::kDenyAll);
    journal.begin_operation(h);
    write(h, 0, "b");
    ASSERT_TRUE(journal.end_operation(false));
    if (c.inside) journal.begin_operation(h);
    above.reset_counts();
    ASSERT_EQ(journal.commit(h), 0);
    if (c.inside) {
      ASSERT_TRUE(journal.end_operation(true));
    }
    EXPECT_EQ(above.counts().commit, 1) << "the journal alone";
    EXPECT_EQ(journal.close(h), 0);
    EXPECT_EQ(above.counts().commit, 3) << "the file, before its journal is cut, and the cut";
    EXPECT_EQ(dir.read("a.DBJ"), "");
  }
}

// A write that bypasses the journal ends the chain first (at once, or when
// journaling is turned off); as long as that cannot be done, the write must
// not be reported done, or a later open puts the chain's older bytes over it.
TEST_F(JournalEnding, AWriteAroundIsNeverUndoneByTheChainItCouldNotEnd) {
  struct Case {
    const char* name;
    bool turn_off;  // the chain's end fails as journaling is turned off, before the write
  } cases[] = {{"ended by the write", false}, {"ended as journaling is turned off", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("a.dbv", "aaaa");
    journal.set_enabled(true);
    int h = open(dos::kDenyAll);
    journal.begin_operation(h);
    write(h, 0, "b");
    ASSERT_TRUE(journal.end_operation(false));
    above.fail(FaultFiles::Kind::kWrite, 1, dos::kWriteFault);  // the chain's end
    if (c.turn_off) {
      journal.set_enabled(false);
      above.disarm();
    }
    std::uint32_t done = 0;
    const int e = journal.write_at(h, 0, "c", 1, &done);
    above.disarm();
    journal.close(h);
    journal.close(open(dos::kDenyAll));
    EXPECT_EQ(dir.read("a.dbv"), e == dos::kOk ? "caaa" : "baaa") << "write said " << e;
  }
}

// An exclusive open heals the file from its journal before anything else is
// written; when it cannot, nothing may go on as if the journal were spent.
TEST_F(JournalEnding, AJournalThatCannotBeAppliedAtOpenIsKept) {
  dir.write("a.dbv", "aaaa");
  dir.write("a.DBJ", encode_journal({{0, "X"}}, 7) + encode_journal({{1, "Y"}}, 7, 1));
  above.fail(FaultFiles::Kind::kWrite, 1, dos::kWriteFault);  // the chain's first run
  int h = 0;
  const int e = journal.open(dir.file("a.dbv"), dos::kReadWrite | dos::kDenyAll, &h);
  above.disarm();
  if (e == dos::kOk) {
    journal.begin_operation(h);
    write(h, 3, "Z");
    ASSERT_TRUE(journal.end_operation(false));
    journal.close(h);
  }
  journal.close(open(dos::kDenyAll));
  EXPECT_EQ(dir.read("a.dbv"), e == dos::kOk ? "XYaZ" : "XYaa") << "open said " << e;
}

// A shared file is healed by whoever takes the header lock next; a taker who
// cannot heal it must not write over the record either.
TEST_F(JournalEnding, NothingIsWrittenOverARecordTheHeaderLockCouldNotApply) {
  dir.write("a.dbv", "aaaa");
  dir.write("a.DBJ", encode_journal({{0, "X"}}));
  int h = open(dos::kDenyNone);
  above.fail(FaultFiles::Kind::kWrite, 1, dos::kWriteFault);  // the record's run
  ASSERT_EQ(journal.lock(h, 0, 86), 0);
  journal.recover_at_header_lock(h);
  above.disarm();
  journal.begin_operation(h);
  write(h, 3, "Z");
  EXPECT_FALSE(journal.end_operation(false));
  std::uint32_t done = 0;
  EXPECT_EQ(journal.write_at(h, 2, "Q", 1, &done), dos::kWriteFault);
  EXPECT_EQ(dir.read("a.dbv"), "aaaa");
  ASSERT_EQ(journal.unlock(h, 0, 86), 0);

  ASSERT_EQ(journal.lock(h, 0, 86), 0);
  journal.recover_at_header_lock(h);  // healed this time
  EXPECT_EQ(dir.read("a.dbv"), "Xaaa");
  journal.begin_operation(h);
  write(h, 3, "Z");
  EXPECT_TRUE(journal.end_operation(false));
  journal.close(h);
  EXPECT_EQ(dir.read("a.dbv"), "XaaZ");
}

}  // namespace
}  // namespace dbv::journal
