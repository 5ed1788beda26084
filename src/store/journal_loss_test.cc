// Ways in which a journal could lose what it was written to keep, each shown on
// a small file: a journal applied to a file it does not belong to, a journal
// shared by two files, a new file that a power failure takes back, a block
// written over the header, an undo that cuts the file, an operation that writes
// over a record not yet applied, a size that cannot be told, a journal that
// is a link, and a reader that takes stale bytes for the file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <span>

#include "store/journal/journal_files.h"
#include "store/journal/journal_record.h"
#include "testing/fake_clock.h"
#include "testing/fault_files.h"
#include "testing/memory_files.h"
#include "testing/power_cut_checks.h"
#include "testing/temp_store.h"
#include "tools/verify/verify.h"

namespace dbv::testing {
namespace {

using journal::JournalFiles;
const std::string kBlank(6, ' ');

bool Sound(const std::string& bytes) {
  return tools::verify_dbv(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())).sound();
}

std::string Name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Makes the file at `path` holding one value; its pointer.
std::string FileWith(const std::string& path, const std::string& value) {
  TempStore s;
  s.call("V_USE", {C(path)});
  return s.call("V_REP", {C(value), C(kBlank)}).text();
}

// A file whose last operation only its journal holds, as a power failure under
// the journal-only commit leaves it: the file as it was before the operation,
// the journal as it was after. The value the operation stored, by pointer.
struct Cut {
  std::string before, journal, pointer;
};
Cut CutAfterOneMoreValue(const TempDir& dir, const std::string& path, const std::string& value) {
  Cut cut;
  FileWith(path, "already there");
  cut.before = dir.read(Name(path));
  {
    TempStore s;
    s.call("V_JCOMMIT", {L(true)});
    s.call("V_USE", {C(path)});
    cut.pointer = s.call("V_REP", {C(value), C(kBlank)}).text();
    cut.journal = dir.read(Name(JournalFiles::journal_path(path)));
  }
  dir.write(Name(path), cut.before);
  dir.write(Name(JournalFiles::journal_path(path)), cut.journal);
  return cut;
}

TEST(JournalLoss, ABackupRestoredBesideALiveJournalIsNotOverwrittenByIt) {
  TempDir dir;
  const std::string path = dir.file("DATA.DBV");
  std::string kept = FileWith(path, "from the backup");
  const std::string backup = dir.read("DATA.DBV");
  {
    TempStore s;  // the file moves on from the backup
    s.call("V_USE", {C(path)});
    s.call("V_REP", {C("after the backup"), C(kBlank)});
  }
  std::string live;
  {
    TempStore s;
    s.call("V_USE", {C(path)});
    for (int i = 0; i < 10; ++i) s.call("V_REP", {C(std::string(300, static_cast<char>('a' + i))), C(kBlank)});
    s.call("V_REP", {C("newer"), C(kept)});  // releases the backup's block
    live = dir.read("DATA.DBJ");             // the writer dies here
  }
  ASSERT_FALSE(journal::decode_records(live).empty());
  dir.write("DATA.DBV", backup);
  dir.write("DATA.DBJ", live);

  TempStore s;
  ASSERT_EQ(s.call("V_USE", {C(path)}).number(), 1);
  EXPECT_EQ(s.call("V_RETRIEVE", {C(kept)}).text(), "from the backup") << s.last_error();
  s.call("V_CLOSEALL");
  EXPECT_TRUE(Sound(dir.read("DATA.DBV")));
  EXPECT_EQ(dir.read(Name(JournalFiles::kept_journal_path(path))), live) << "the journal is kept aside";
  EXPECT_TRUE(journal::decode_records(dir.read("DATA.DBJ")).empty());
}

TEST(JournalLoss, TwoFilesOfOneBaseNameKeepTheirOwnJournals) {
  TempDir dir;
  const std::string path = dir.file("DATA.DBV");
  const Cut cut = CutAfterOneMoreValue(dir, path, "only in the journal");
  {
    TempStore s;  // the other file is made and written
    s.call("V_USE", {C(dir.file("DATA.DB2"))});
    s.call("V_REP", {C("the other file's"), C(kBlank)});
  }
  TempStore s;
  ASSERT_EQ(s.call("V_USE", {C(path)}).number(), 1);
  EXPECT_EQ(s.call("V_RETRIEVE", {C(cut.pointer)}).text(), "only in the journal") << s.last_error();
}

// A store over files in memory, logging every change a power failure can lose.
struct LoggedStore {
  LoggedStore() { faults.keep_power_log(true); }
  // Nothing from now on reaches the disk, the store's closing writes included.
  void power_off() {
    faults.power_off();
    store.reset();
  }
  MemoryFiles memory;
  FaultFiles faults{memory};
  Memory host;
  FakeClock clock;
  std::unique_ptr<Store> store = std::make_unique<Store>(faults, host, clock);
};

TEST(JournalLoss, ANewFileOutlivesAPowerFailureOnceAValueInItIsCommitted) {
  LoggedStore s;
  s.store->call("V_USE", {C("/d/NEW.DBV")});
  const std::string pointer = s.store->call("V_REP", {C("committed"), C(kBlank)}).text();
  ASSERT_EQ(s.store->last_error(), 0);
  s.power_off();  // nothing after the operation's return reaches the disk
  ExpectEveryPowerCutKeeps(s.faults, "/d/NEW.DBV", pointer);
}

// Under the journal-only commit the journal alone holds what was committed
// until the chain ends. When the file's commit that ends it fails in the middle
// of an operation written around the journal, the operation must fail rather
// than drop the chain that holds the committed value.
TEST(JournalLoss, AChainWhoseEndCannotBeCommittedIsKeptAndTheWriteAroundItFails) {
  LoggedStore s;
  Store& store = *s.store;
  store.call("V_JCOMMIT", {L(true)});
  store.call("V_USE", {C("/d/ONLY.DBV")});
  const std::string pointer = store.call("V_REP", {C("committed"), C(kBlank)}).text();
  ASSERT_EQ(store.last_error(), 0);
  s.faults.fail(FaultFiles::Kind::kCommit, 1, dos::kWriteFault);  // the file's, as the chain ends
  store.call("V_JOURNAL", {L(false)});
  store.call("V_COMMIT", {L(false)});
  s.faults.fail(FaultFiles::Kind::kCommit, 1, dos::kWriteFault);  // the same, in the middle of V_REP
  store.call("V_REP", {C("written around the journal"), C(kBlank)});
  EXPECT_EQ(store.last_error(), 7101) << "the value block could not be written: the chain could not be ended";
  s.power_off();
  ExpectEveryPowerCutKeeps(s.faults, "/d/ONLY.DBV", pointer);
}

TEST(JournalLoss, ABlockADamagedTreePutsOverTheHeaderIsRefusedWithItsOperation) {
  TempDir dir;
  const std::string path = dir.file("D.DBV");
  const std::string first = FileWith(path, "first");
  std::string bytes = dir.read("D.DBV");
  std::fill(bytes.begin() + 86, bytes.begin() + 1108, '\0');  // the root node
  dir.write("D.DBV", bytes);
  {
    TempStore s;
    s.call("V_USE", {C(path)});
    s.call("V_REP", {C(std::string(40, 'x')), C(kBlank)});
    EXPECT_NE(s.last_error(), 0);
    EXPECT_EQ(dir.read("D.DBV"), bytes) << "nothing of the operation is written";
  }
  EXPECT_EQ(dir.read("D.DBV"), bytes) << "nor at close";
  TempStore s;
  EXPECT_EQ(s.call("V_USE", {C(path)}).number(), 1) << s.last_error();
  EXPECT_EQ(s.call("V_RETRIEVE", {C(first)}).text(), "first");
}

// The journal layer alone, over files in memory.
class JournalLayer : public ::testing::Test {
 protected:
  int open() {
    int h = 0;
    EXPECT_EQ(journal.open("/j/a.dbv", dos::kReadWrite | dos::kDenyAll, &h), 0);
    return h;
  }
  void write(int h, std::uint32_t offset, const std::string& bytes) {
    std::uint32_t done = 0;
    ASSERT_EQ(journal.write_at(h, offset, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done), 0);
  }
  std::string file() {
    const auto& b = memory.bytes("/j/a.dbv");
    return std::string(b.begin(), b.end());
  }
  void set_file(const std::string& bytes) { memory.bytes("/j/a.dbv").assign(bytes.begin(), bytes.end()); }

  MemoryFiles memory;
  FaultFiles below{memory};                      // sees only the writes that got past `above`
  FaultFiles above{static_cast<Files&>(below)};  // not a copy of `below`
  journal::JournalFiles journal{above};
};

TEST_F(JournalLayer, AnUndoWhoseSavedBytesCouldNotBeReadNeverCutsTheFile) {
  set_file("0123456789");
  int h = open();
  journal.begin_operation(h);
  write(h, 2, "AB");
  write(h, 10, "XYZ");
  above.fail(FaultFiles::Kind::kRead, 1, dos::kReadFault);    // saving what the writes cover
  above.fail(FaultFiles::Kind::kWrite, 2, dos::kWriteFault);  // the first run (the record is the first write)
  EXPECT_FALSE(journal.end_operation(false));
  above.disarm();
  journal.close(h);
  EXPECT_EQ(file(), "0123456789");
}

// An operation that could neither be applied nor put back is reported
// failed: its record must never complete it, and no later operation may write
// before the file is put back.
TEST_F(JournalLayer, AnOperationAfterOneLeftHalfAppliedPutsItBackFirst) {
  // The second run lies too far from the first to be written with it.
  const std::uint32_t second = journal::JournalFiles::kJoinedGap + 100;
  std::string whole(second + 100, 'o');
  set_file(whole);
  int h = open();
  journal.begin_operation(h);
  write(h, 0, "new!");
  write(h, second, "NEW!");
  journal.commit(h);
  above.fail(FaultFiles::Kind::kWrite, 3, dos::kWriteFault);  // record, first run, second run
  below.fail(FaultFiles::Kind::kWrite, 4,
             dos::kWriteFault);  // record, first run, its undoing record, first run put back
  EXPECT_FALSE(journal.end_operation(true));
  above.disarm();
  below.disarm();

  journal.begin_operation(h);
  write(h, second + 50, "two!");
  journal.commit(h);
  EXPECT_TRUE(journal.end_operation(true));
  journal.close(h);
  whole.replace(second + 50, 4, "two!");
  EXPECT_EQ(file(), whole);
}

TEST_F(JournalLayer, ASizeThatCannotBeToldFailsTheOperationBeforeAnythingIsWritten) {
  set_file("0123456789");
  int h = open();
  journal.begin_operation(h);
  above.fail(FaultFiles::Kind::kSize, 1, dos::kReadFault);
  std::uint32_t done = 0;
  journal.write_at(h, 0, "X", 1, &done);
  EXPECT_FALSE(journal.end_operation(false));
  above.disarm();
  journal.close(h);
  EXPECT_EQ(file(), "0123456789");
}

// A chain that outgrows its limit starts again at the front of the journal:
// whatever a power failure leaves of the new chain's first record, the old
// chain, older than the file, must never come back.
TEST(JournalLoss, AChainThatStartsAgainNeverBringsBackTheOldOne) {
  const std::string path = "/c/a.dbv";
  std::string content(4000, 'o');
  MemoryFiles memory;
  memory.bytes(path).assign(content.begin(), content.end());
  PowerCut model(std::map<std::string, std::string>{{path, content}});
  FaultFiles faults(memory);
  faults.keep_power_log(true);
  journal::JournalFiles journal(faults);
  journal.set_journal_only(true);
  int h = 0;
  ASSERT_EQ(journal.open(path, dos::kReadWrite | dos::kDenyAll, &h), 0);
  std::vector<std::string> after{content};  // the file after each operation
  std::vector<std::size_t> returned{0};     // the log's length when each returned
  // A short first record, so that the new chain's first record reaches past it.
  for (int i = 0; i < 6; ++i) {
    const std::uint32_t run = i == 0 ? 2000 : journal::JournalFiles::kChainLimit / 3 + 1000;
    const std::string bytes(run, static_cast<char>('a' + i));
    journal.begin_operation(h);
    std::uint32_t done = 0;
    ASSERT_EQ(journal.write_at(h, 100, bytes.data(), run, &done), 0);
    journal.commit(h);
    ASSERT_TRUE(journal.end_operation(true));
    content.resize(std::max<std::size_t>(content.size(), 100 + run));
    content.replace(100, run, bytes);
    after.push_back(content);
    returned.push_back(faults.power_log().size());
  }
  faults.keep_power_log(false);
  journal.close(h);
  const auto& log = faults.power_log();
  std::size_t applied = 0;
  int op = 0;  // the operation in progress at the cut
  for (std::size_t at = 1; at <= log.size(); ++at) {
    model.apply(log[applied++]);
    while (op + 1 < static_cast<int>(returned.size()) && returned[static_cast<std::size_t>(op) + 1] <= at) ++op;
    for (std::uint64_t seed = 0; seed < 8; ++seed) {
      MemoryFiles cut;
      for (const auto& [name, bytes] : model.survivors(seed * 131 + at))
        cut.bytes(name).assign(bytes.begin(), bytes.end());
      journal::JournalFiles again(cut);
      int g = 0;
      ASSERT_EQ(again.open(path, dos::kReadWrite | dos::kDenyAll, &g), 0);
      again.close(g);
      const auto& b = cut.bytes(path);
      const std::string got(b.begin(), b.end());
      const bool whole =
          got == after[static_cast<std::size_t>(op)] ||
          (static_cast<std::size_t>(op) + 1 < after.size() && got == after[static_cast<std::size_t>(op) + 1]);
      ASSERT_TRUE(whole) << "cut at event " << at << " in operation " << op << ", seed " << seed;
    }
  }
}

TEST(JournalLoss, AFileLongerThanOffsetsReachIsRefusedAtOpen) {
  TempDir dir;
  const std::string path = dir.file("BIG.DBV");
  {
    TempStore s;
    s.call("V_USE", {C(path)});
  }
  ASSERT_EQ(truncate(path.c_str(), off_t{1} << 31), 0);
  TempStore s;
  EXPECT_EQ(s.call("V_USE", {C(path)}).number(), -1);
  EXPECT_EQ(s.last_error(), 8111);
}

TEST(JournalLoss, AJournalThatIsALinkIsNeverWrittenThrough) {
  TempDir dir;
  const std::string path = dir.file("L.DBV");
  {
    TempStore s;
    s.call("V_USE", {C(path)});
  }
  dir.write("victim", "precious");
  ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("L.DBJ").c_str()), 0);
  {
    TempStore s;
    s.call("V_USE", {C(path)});
    s.call("V_REP", {C("x"), C(kBlank)});
    s.call("V_CLOSEALL");
  }
  EXPECT_EQ(dir.read("victim"), "precious");
}

TEST(JournalLoss, AReaderThatCannotApplyALiveJournalSaysSo) {
  TempDir dir;
  const std::string path = dir.file("R.DBV");
  const Cut cut = CutAfterOneMoreValue(dir, path, "only in the journal");
  {
    TempStore s;
    EXPECT_EQ(s.call("V_USE", {C(path), Nil(), Nil(), C("R")}).number(), -1);
    EXPECT_EQ(s.last_error(), 8112);
  }
  TempStore s;  // a writer applies it, and readers read it then
  ASSERT_EQ(s.call("V_USE", {C(path)}).number(), 1);
  s.call("V_CLOSEALL");
  ASSERT_EQ(s.call("V_USE", {C(path), Nil(), Nil(), C("R")}).number(), 1) << s.last_error();
  EXPECT_EQ(s.call("V_RETRIEVE", {C(cut.pointer)}).text(), "only in the journal");
}

// A read on a shared file takes the header lock beside other readers, where
// nothing may be written: one that finds a live journal heals the file under
// the whole lock first, and reads what the journal holds.
TEST(JournalLoss, ASharedReaderThatFindsALiveJournalHealsTheFileFirst) {
  TempDir dir;
  const std::string path = dir.file("H.DBV");
  const Cut cut = CutAfterOneMoreValue(dir, path, "only in the journal");
  TempStore s;
  ASSERT_EQ(s.call("V_USE", {C(path), Nil(), Nil(), L(false)}).number(), 1);
  EXPECT_EQ(dir.read("H.DBV"), cut.before) << "nothing is healed at a shared open";
  EXPECT_EQ(s.call("V_RETRIEVE", {C(cut.pointer)}).text(), "only in the journal");
  EXPECT_EQ(s.last_error(), 0);
  EXPECT_NE(dir.read("H.DBV"), cut.before) << "the file holds it now";
  EXPECT_TRUE(Sound(dir.read("H.DBV")));
}

}  // namespace
}  // namespace dbv::testing
