// The tools read a file whose writer died in the middle of an operation as
// the store will see it once the journal is applied, and leave both files as
// they are; dbv recover applies the journal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>

#include "cli/run_dbv.h"
#include "dbv/files.h"
#include "dbv/store.h"
#include "store/journal/journal_record.h"
#include "testing/fault_files.h"

namespace dbv::cli {
namespace {

using test_support::DbvDir;
using test_support::Result;
using Json = nlohmann::json;

// The runs where `after` differs from `before`, its tail included.
journal::Extents changes(const std::string& before, const std::string& after) {
  // Keys are offsets in the file and values the new bytes from there on. A run ends at the first
  // equal byte: "abcd" becoming "aXcYZ" gives 1:"X" and 3:"YZ". Bytes of `before` past the end of
  // `after` are not looked at, so a file that shrinks cannot be expressed.
  journal::Extents runs;
  for (std::size_t i = 0; i < after.size();) {
    if (i < before.size() && before[i] == after[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < after.size() && !(j < before.size() && before[j] == after[j])) ++j;
    runs.emplace(static_cast<std::uint32_t>(i), after.substr(i, j - i));
    i = j;
  }
  return runs;
}

TEST(JournalToolsOnAKilledWriter, SeeTheOperationItsJournalHolds) {
  DbvDir dir;
  const std::string path = dir.dir().file("KILLED.DBV");
  // The writer is a process of its own, because the armed fault kills the whole process and the
  // test has to live on to look at what it left.
  pid_t child = fork();
  if (child == 0) {
    auto posix = NewPosixFiles();
    testing::FaultFiles files(*posix);
    Memory memory;
    auto clock = NewSystemClock();
    Store store(files, memory, *clock);
    store.call("V_USE", {Item::Character(path)});
    // This value is stored before the fault is armed, so the file is whole and holds one value
    // when the second operation starts.
    store.call("V_REP", {Item::Character("kept"), Item::Character("      ")});
    // It dies at its first write to the DBV file: the journal holds the
    // operation's record by then, the file is untouched.
    files.arm({.action = testing::FaultFiles::Action::kKill, .path = "KILLED.DBV"});
    store.call("V_REP", {Item::Character("added by the killed writer"), Item::Character("      ")});
    // Reached only if the fault did not strike. The child then ends without running the test
    // framework's exit code, and the parent's WIFSIGNALED check fails.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was to die in its second operation";
  // Kept to show that check and export leave the file's bytes alone and that recover changes them.
  const std::string left = dir.dir().read("KILLED.DBV");
  ASSERT_EQ(left.find("added by the killed writer"), std::string::npos) << "only its journal holds the value";
  Result check = dir.dbv("check KILLED.DBV");
  // The file counts as sound with the journal taken into account; the notice about it goes to
  // standard error and does not affect the status.
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.err.find("journal"), std::string::npos) << check.err;
  Result exported = dir.dbv("export KILLED.DBV");
  EXPECT_NE(exported.out.find("added by the killed writer"), std::string::npos) << exported.out;
  EXPECT_EQ(dir.dir().read("KILLED.DBV"), left);
  Result recover = dir.dbv("recover KILLED.DBV");
  EXPECT_EQ(recover.status, 0) << recover.err;
  EXPECT_NE(recover.out.find("applied"), std::string::npos) << recover.out;
  EXPECT_NE(dir.dir().read("KILLED.DBV"), left);
  Result after = dir.dbv("check KILLED.DBV");
  EXPECT_EQ(after.status, 0) << after.out;
  // Silence on standard error shows that no journal is waiting any more.
  EXPECT_EQ(after.err, "");
  EXPECT_NE(dir.dbv("export KILLED.DBV").out.find("added by the killed writer"), std::string::npos);
}

// Builds the same state as a killed writer without killing a process: it saves the file before and
// after a value is added, puts the earlier bytes back and writes the difference as the journal.
// The tests compare against before_, after_ and journal_ to see which file a command touched.
class JournalTools : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.script("V_JOURNAL(.F.)\nV_USE(\"CRASH\")\nV_REP(\"kept\", SPACE(6))\nV_CLOSEALL()\n");
    before_ = dir_.dir().read("CRASH.DBV");
    // The new value's pointer in hexadecimal. If the script printed nothing, at(0) throws and the
    // setup fails, so that no test runs with an empty pointer.
    added_ = test_support::lines(
                 dir_.script("V_JOURNAL(.F.)\nV_USE(\"CRASH\")\n? HEX(V_REP(\"added\", SPACE(6)))\nV_CLOSEALL()\n"))
                 .at(0);
    after_ = dir_.dir().read("CRASH.DBV");
    // The writer died once its record was complete, before it touched the file.
    dir_.dir().write("CRASH.DBV", before_);
    dir_.dir().write("CRASH.DBJ", journal::encode_journal(changes(before_, after_)));
    journal_ = dir_.dir().read("CRASH.DBJ");
  }
  DbvDir dir_;
  std::string before_, after_, added_, journal_;
};

TEST_F(JournalTools, ReadTheFileAsTheJournalWillLeaveIt) {
  // Were the two equal, the journal would hold no change and the checks below would prove nothing.
  ASSERT_NE(before_, after_);
  Result check = dir_.dbv("check CRASH.DBV");
  EXPECT_EQ(check.status, 0) << check.out;
  // One line exactly: the notice is given once, and nothing else is complained of.
  EXPECT_EQ(test_support::lines(check.err).size(), 1u) << check.err;
  EXPECT_NE(check.err.find("read as the store will see it once the journal is applied"), std::string::npos)
      << check.err;
  Result dump = dir_.dbv("dump CRASH.DBV");
  EXPECT_EQ(dump.status, 0);
  EXPECT_NE(dump.out.find("pointer " + added_), std::string::npos) << dump.out;
  Result exported = dir_.dbv("export CRASH.DBV");
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_NE(exported.out.find("\"value\":\"added\""), std::string::npos) << exported.out;
  Result info = dir_.dbv("info --json CRASH.DBV");
  // The size reported is that of the file with the journal applied, not of the one on disk.
  EXPECT_EQ(Json::parse(info.out)["size"], after_.size());
  Result get = dir_.dbv("get CRASH.DBV " + added_);
  EXPECT_EQ(get.status, 0) << get.err;
  // The notice stays on standard error, so the output is the value alone.
  EXPECT_EQ(get.out, "added");
  EXPECT_NE(get.err.find("journal"), std::string::npos) << get.err;
  EXPECT_EQ(dir_.dir().read("CRASH.DBV"), before_) << "the file is left as it is";
  EXPECT_EQ(dir_.dir().read("CRASH.DBJ"), journal_) << "and so is its journal";
}

TEST_F(JournalTools, CheckSaysTheFileWillBeDamaged) {
  journal::Extents runs = changes(before_, after_);
  // Two little-endian bytes, 09 00, at offset 40. The length is given because the text contains a
  // zero byte, at which a plain literal would end. emplace keeps a run that already starts at 40,
  // so this relies on the added value leaving the height as it was.
  runs.emplace(40, std::string("\x09\x00", 2));  // a tree height of 9
  dir_.dir().write("CRASH.DBJ", journal::encode_journal(runs));
  Result check = dir_.dbv("check CRASH.DBV");
  // The file on disk is still sound; the status is about what the journal would make of it.
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("40: the tree height 9 is outside 1 to 5"), std::string::npos) << check.out;
}

TEST_F(JournalTools, RecoverAppliesTheJournal) {
  Result r = dir_.dbv("recover CRASH.DBV");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("CRASH.DBV: applied "), std::string::npos) << r.out;
  // Laying the runs over the old bytes must give the later file byte for byte, its tail included.
  EXPECT_EQ(dir_.dir().read("CRASH.DBV"), after_);
  Result check = dir_.dbv("check CRASH.DBV");
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.err, "") << "nothing is left to apply";
  // A second run finds no work and still succeeds, so recover can be repeated.
  Result again = dir_.dbv("recover CRASH.DBV");
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("nothing to apply"), std::string::npos) << again.out;
  EXPECT_EQ(dir_.dbv("recover NOSUCH.DBV").status, 1);
}

TEST_F(JournalTools, RecoverLeavesAFileThatIsNoJournalAlone) {
  dir_.dir().write("CRASH.DBJ", after_);  // a DBV file by the journal's name
  Result r = dir_.dbv("recover CRASH.DBV");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dbv recover: CRASH.DBV: CRASH.DBJ is no journal: nothing is applied; the store opens the file "
                   "for writing only once that file is renamed (5297)\n");
  // A refusal leaves both files as they were, the one under the journal's name too, since it may
  // be somebody's data.
  EXPECT_EQ(dir_.dir().read("CRASH.DBV"), before_);
  EXPECT_EQ(dir_.dir().read("CRASH.DBJ"), after_);
}

TEST_F(JournalTools, RecoverRefusesAFileOpenElsewhere) {
  std::unique_ptr<Files> files = NewPosixFiles();
  int handle = 0;
  // Deny-none lets others open the file too, and even so recover must refuse: it needs the file to
  // itself. The handle stays open until the command has ended, or there would be nothing to
  // refuse.
  ASSERT_EQ(files->open(dir_.dir().file("CRASH.DBV"), dos::kReadWrite | dos::kDenyNone, &handle), dos::kOk);
  Result r = dir_.dbv("recover CRASH.DBV");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("another program holds the file open"), std::string::npos) << r.err;
  EXPECT_EQ(dir_.dir().read("CRASH.DBV"), before_);
  EXPECT_EQ(files->close(handle), dos::kOk);
}

}  // namespace
}  // namespace dbv::cli
