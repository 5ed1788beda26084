// Names the journal takes that may hold something else: a file named as a
// DBV file's journal that is no journal is never written, cut or emptied, and
// a chain kept aside never takes the name of one kept before.
#include <gtest/gtest.h>

#include <string>

#include "dbv/files_wrapper.h"
#include "store/journal/journal_files.h"
#include "store/journal/journal_record.h"
#include "store/journal/record_layout.h"
#include "testing/temp_store.h"

namespace dbv::testing {
namespace {

using journal::JournalFiles;
const std::string kBlank(6, ' ');

// Makes the file at `path` holding one value; its pointer.
std::string FileWith(const std::string& path, const std::string& value) {
  TempStore s;
  s.call("V_USE", {C(path)});
  return s.call("V_REP", {C(value), C(kBlank)}).text();
}

// The journal of DATA.DBV (at `path`) as a writer that stored `value` and
// died then would leave it.
std::string LiveJournal(const TempDir& dir, const std::string& path, const std::string& value) {
  TempStore s;
  s.call("V_USE", {C(path)});
  s.call("V_REP", {C(value), C(kBlank)});
  return dir.read("DATA.DBJ");
}

// A file put back from a backup beside the live journal of a later state:
// the backup's bytes, and the journal.
struct RestoredBackup {
  std::string backup;
  std::string live;
};
RestoredBackup BackupAndLaterJournal(const TempDir& dir, const std::string& path) {
  FileWith(path, "in the backup");
  RestoredBackup r{dir.read("DATA.DBV"), {}};
  FileWith(path, "after the backup");
  r.live = LiveJournal(dir, path, "newer");
  return r;
}

// What a file named as a journal may hold that no journal does.
struct NotAJournal {
  const char* name;
  std::string bytes;
};

std::vector<NotAJournal> NotJournals() {
  TempDir dir;
  FileWith(dir.file("OTHER.DBV"), "a value of the other file");
  return {{"a DBV file", dir.read("OTHER.DBV")}, {"text", "notes of the day\n"}, {"one byte", "x"}};
}

TEST(JournalNames, AFileThatIsNoJournalRefusesTheWritersOpenAndIsLeftAlone) {
  for (const NotAJournal& other : NotJournals()) {
    SCOPED_TRACE(other.name);
    TempDir dir;
    const std::string path = dir.file("DATA.DBV");
    const std::string pointer = FileWith(path, "the file's own");
    const std::string file = dir.read("DATA.DBV");
    dir.write("DATA.DBJ", other.bytes);
    TempStore s;
    struct Open {
      const char* how;
      Item mode;
      int area;
      int error;
    };
    const Open opens[] = {
        {"exclusive", L(true), -1, 5297}, {"shared", L(false), -1, 5297}, {"read-only", C("R"), 1, 0}};
    for (const Open& open : opens) {
      SCOPED_TRACE(open.how);
      EXPECT_EQ(s.call("V_USE", {C(path), Nil(), Nil(), open.mode}).number(), open.area);
      EXPECT_EQ(s.last_error(), open.error);
      if (open.area > 0) {
        EXPECT_EQ(s.call("V_RETRIEVE", {C(pointer)}).text(), "the file's own");
      }
      s.call("V_REP", {C("more"), C(kBlank)});
      EXPECT_NE(s.last_error(), 0) << "refused, or read-only";
      s.call("V_CLOSEALL");
      EXPECT_EQ(dir.read("DATA.DBJ"), other.bytes);
      EXPECT_EQ(dir.read("DATA.DBV"), file);
    }
  }
}

TEST(JournalNames, ANewFileIsNotMadeBesideAFileThatIsNoJournal) {
  for (const NotAJournal& other : NotJournals()) {
    SCOPED_TRACE(other.name);
    TempDir dir;
    dir.write("DATA.DBJ", other.bytes);
    TempStore s;
    EXPECT_EQ(s.call("V_USE", {C(dir.file("DATA"))}).number(), -1);
    EXPECT_EQ(s.last_error(), 5292);
    s.call("V_NEWFILE", {C(dir.file("DATA.DBV"))});
    EXPECT_EQ(s.last_error(), 5292);
    EXPECT_EQ(dir.read("DATA.DBJ"), other.bytes);
    EXPECT_EQ(dir.read("DATA.DBV"), "") << "nothing made";
  }
}

// What the journal leaves at its name is a journal still: nothing (cut at
// close), a chain, or a chain whose first record was zeroed.
TEST(JournalNames, WhatTheJournalLeavesIsTakenForOne) {
  TempDir dir;
  const std::string path = dir.file("DATA.DBV");
  FileWith(path, "first");
  const std::string live = LiveJournal(dir, path, "second");
  ASSERT_FALSE(journal::decode_records(live).empty());
  std::string spent = live;
  spent.replace(0, 8, 8, '\0');
  // A recovery killed after it marked the chain as being applied.
  std::string marked = live;
  marked.replace(0, 8, journal::layout::kApplyingMagic, 8);
  for (const std::string& left : {std::string(), spent, std::string(5, '\0'), live.substr(0, 5), marked}) {
    dir.write("DATA.DBJ", left);
    TempStore s;
    EXPECT_EQ(s.call("V_USE", {C(path)}).number(), 1) << s.last_error();
    EXPECT_NE(s.call("V_REP", {C("third"), C(kBlank)}).text(), kBlank) << s.last_error();
  }
}

// A restored backup beside a live journal sets the journal aside: in the
// journal-only commit the chain kept may be the only copy of what it holds.
TEST(JournalNames, AChainKeptAsideNeverTakesTheNameOfOneKeptBefore) {
  TempDir dir;
  const std::string path = dir.file("DATA.DBV");
  const auto [backup, live] = BackupAndLaterJournal(dir, path);
  ASSERT_FALSE(journal::decode_records(live).empty());
  auto kept_name = [&](int n) { return JournalFiles::kept_journal_path("DATA.DBV", n); };
  for (int n = 1; n <= 9; ++n) dir.write(kept_name(n), "kept before, " + std::to_string(n));
  for (int round = 0; round < 2; ++round) {
    dir.write("DATA.DBV", backup);
    dir.write("DATA.DBJ", live);
    TempStore s;
    ASSERT_EQ(s.call("V_USE", {C(path)}).number(), 1) << s.last_error() << " in round " << round;
  }
  for (int n = 1; n <= 9; ++n) EXPECT_EQ(dir.read(kept_name(n)), "kept before, " + std::to_string(n)) << n;
  EXPECT_EQ(dir.read("DATA.DBJ.KEPT10"), live);
  EXPECT_EQ(dir.read("DATA.DBJ.KEPT11"), live);
}

// The user puts a file of their own at the journal's name while the store
// holds the file: the close cuts and drops the journal it held, never the
// user's file that now has its name.
TEST(JournalNames, TheCloseLeavesAFileThatReplacedTheJournalAlone) {
  TempDir dir;
  const std::string path = dir.file("DATA.DBV");
  FileWith(path, "first");
  TempStore s;
  ASSERT_EQ(s.call("V_USE", {C(path)}).number(), 1);
  const std::string pointer = s.call("V_REP", {C("second"), C(kBlank)}).text();
  ASSERT_FALSE(journal::decode_records(dir.read("DATA.DBJ")).empty()) << "the chain is live";
  ASSERT_EQ(NewPosixFiles()->remove(dir.file("DATA.DBJ")), 0);
  dir.write("DATA.DBJ", "the user's notes\n");
  s.call("V_CLOSEALL");
  EXPECT_EQ(dir.read("DATA.DBJ"), "the user's notes\n");
  ASSERT_EQ(NewPosixFiles()->remove(dir.file("DATA.DBJ")), 0);
  ASSERT_EQ(s.call("V_USE", {C(path)}).number(), 1) << s.last_error();
  EXPECT_EQ(s.call("V_RETRIEVE", {C(pointer)}).text(), "second");
  s.call("V_REP", {C("third"), C(kBlank)});
  s.call("V_CLOSEALL");
  bool found = true;
  EXPECT_EQ(NewPosixFiles()->exists(dir.file("DATA.DBJ"), &found), dos::kFileNotFound)
      << "its own journal goes at the close";
}

// Another program makes a file at the first kept name just before the store
// makes it there.
class KeptNameTakenMeanwhile : public FilesWrapper {
 public:
  using FilesWrapper::FilesWrapper;
  int create(std::string_view path, int* handle) override {
    take(path);
    return FilesWrapper::create(path, handle);
  }
  int create_new(std::string_view path, int* handle) override {
    take(path);
    return FilesWrapper::create_new(path, handle);
  }

 private:
  void take(std::string_view path) {
    if (taken_ || !path.ends_with(".KEPT")) return;
    taken_ = true;
    int h = 0;
    std::uint32_t done = 0;
    ASSERT_EQ(target().create(path, &h), 0);
    ASSERT_EQ(target().write_at(h, 0, "another's", 9, &done), 0);
    ASSERT_EQ(target().close(h), 0);
  }
  bool taken_ = false;
};

TEST(JournalNames, AChainKeptAsideNeverEmptiesAFileThatTookItsNameMeanwhile) {
  TempDir dir;
  const std::string path = dir.file("DATA.DBV");
  const auto [backup, live] = BackupAndLaterJournal(dir, path);
  dir.write("DATA.DBV", backup);
  dir.write("DATA.DBJ", live);
  std::unique_ptr<Files> posix = NewPosixFiles();
  KeptNameTakenMeanwhile racing(*posix);
  {
    TempStore s(&racing);
    ASSERT_EQ(s.call("V_USE", {C(path)}).number(), 1) << s.last_error();
  }
  EXPECT_EQ(dir.read("DATA.DBJ.KEPT"), "another's");
  EXPECT_TRUE(dir.read("DATA.DBJ.KEPT2") == live) << "the chain is kept under the next name";
}

}  // namespace
}  // namespace dbv::testing
