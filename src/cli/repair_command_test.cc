// dbv repair as a user runs it: what it prints and its exit status, the
// backup, and the files it refuses.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "cli/run_dbv.h"
#include "store/journal/journal_record.h"
#include "testing/temp_store.h"

namespace dbv::cli {
namespace {

using test_support::DbvDir;
using test_support::Result;
using Json = nlohmann::json;

constexpr char kNotes[] = R"(V_JOURNAL(.F.)
V_USE("NOTES")
? HEX(V_REP("title", SPACE(6)))
? HEX(V_REP(12.5, SPACE(6)))
draft := V_REP(REPLICATE("draft ", 10), SPACE(6))
? HEX(V_REP({"history", 1887, .T.}, SPACE(6)))
V_DELETE(draft)
V_CLOSEALL()
)";

class RepairCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    pointers_ = test_support::lines(dir_.script(kNotes));
    ASSERT_EQ(pointers_.size(), 3u) << dir_.script_err();
    sound_ = dir_.dir().read("NOTES.DBV");
    // The number's length made negative, and a byte of the tree's root entry changed.
    damaged_ = sound_;
    damaged_[1120 + 3] = '\x80';  // behind the title's 12 bytes
    damaged_[100 + 4] = '\x55';
    damaged_[100 + 5] = '\x55';
    dir_.dir().write("NOTES.DBV", damaged_);
  }
  DbvDir dir_;
  std::vector<std::string> pointers_;
  std::string sound_, damaged_;
};

TEST_F(RepairCommand, RepairsKeepsTheOriginalAndSaysWhatItDid) {
  ASSERT_EQ(dir_.dbv("check NOTES.DBV").status, 1);
  Result r = dir_.dbv("repair NOTES.DBV");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("its length is restored to 8"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result:    sound; the original is kept as NOTES.DBV.bak"), std::string::npos) << r.out;
  EXPECT_EQ(dir_.dbv("check NOTES.DBV").out, "ok\n");
  EXPECT_EQ(dir_.dir().read("NOTES.DBV.bak"), damaged_);
  EXPECT_EQ(dir_.dbv("get NOTES.DBV " + pointers_[1]).out, "12.5\n");
  EXPECT_EQ(dir_.dbv("get NOTES.DBV " + pointers_[2]).out, "{\"history\", 1887, .T.}\n");

  // A sound file is left as it is, and so is the backup of the repair before.
  Result again = dir_.dbv("repair --json NOTES.DBV");
  EXPECT_EQ(again.status, 0);
  Json j = Json::parse(again.out);
  EXPECT_TRUE(j["sound"]);
  EXPECT_FALSE(j["repaired"]);
  EXPECT_EQ(dir_.dir().read("NOTES.DBV.bak"), damaged_);
}

// A file named in another letter case than its name on disk is that file,
// as the store takes it: kept, then replaced, under its own name.
TEST_F(RepairCommand, TakesAFileNamedInAnotherLetterCase) {
  for (const char* backup : {"", "--no-backup "}) {
    SCOPED_TRACE(backup);
    dir_.dir().write("NOTES.DBV", damaged_);
    Result r = dir_.dbv(std::string("repair ") + backup + "notes.dbv");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(dir_.dbv("check NOTES.DBV").out, "ok\n");
    if (*backup == '\0') {
      EXPECT_TRUE(dir_.dir().read("NOTES.DBV.bak") == damaged_);
    }
    for (const char* stray : {"notes.dbv", "notes.dbv.bak"}) {
      EXPECT_FALSE(std::filesystem::exists(dir_.dir().file(stray))) << stray;
    }
  }
}

TEST_F(RepairCommand, NeverWritesABackupOverAnEarlierOne) {
  // Damaged twice, each time repaired: every original is kept, under the next free name.
  std::string other = damaged_;
  other[1120 + 3] = '\0';
  other[1120 + 2] = '\x7f';  // the number's length made far too long instead
  ASSERT_EQ(dir_.dbv("repair NOTES.DBV").status, 0);
  dir_.dir().write("NOTES.DBV", other);
  Result second = dir_.dbv("repair --json NOTES.DBV");
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(Json::parse(second.out)["backup"], "NOTES.DBV.bak.1");
  EXPECT_TRUE(dir_.dir().read("NOTES.DBV.bak") == damaged_);
  EXPECT_TRUE(dir_.dir().read("NOTES.DBV.bak.1") == other);
  dir_.dir().write("NOTES.DBV", damaged_);
  Result third = dir_.dbv("repair NOTES.DBV");
  EXPECT_NE(third.out.find("the original is kept as NOTES.DBV.bak.2"), std::string::npos) << third.out;
  EXPECT_TRUE(dir_.dir().read("NOTES.DBV.bak.1") == other);
}

TEST_F(RepairCommand, ReportsUnplacedBytesWithTheirOffsetsInJson) {
  damaged_ = sound_;
  damaged_[1108 + 5] = '\x63';  // the title's type code: no value carries it
  dir_.dir().write("NOTES.DBV", damaged_);
  Result r = dir_.dbv("repair --json --no-backup NOTES.DBV");
  ASSERT_EQ(r.status, 0) << r.out;
  Json j = Json::parse(r.out);
  EXPECT_TRUE(j["repaired"]);
  ASSERT_EQ(j["unplaced"].size(), 1u);
  EXPECT_EQ(j["unplaced"][0]["offset"], 1108);
  EXPECT_EQ(j["unplaced"][0]["length"], 12);
  EXPECT_NE(j["unplaced"][0]["reason"].get<std::string>().find("type code 99"), std::string::npos);
  EXPECT_TRUE(j["backup"].is_null());
  EXPECT_TRUE(dir_.dir().read("NOTES.DBV.bak").empty());
  EXPECT_EQ(dir_.dbv("check NOTES.DBV").out, "ok\n");
  // The value whose prefix was lost reads as nothing rather than as wrong bytes, and says where they went.
  Result get = dir_.dbv("get NOTES.DBV " + pointers_[0]);
  EXPECT_EQ(get.status, 1);
  EXPECT_NE(get.err.find("set aside by dbv repair"), std::string::npos) << get.err;
  EXPECT_NE(get.err.find("1108"), std::string::npos) << get.err;
}

TEST_F(RepairCommand, MendsADamagedSignatureOnlyWhenAsked) {
  std::string bad = sound_;
  bad[0] = 'X';
  bad[1] = 'Y';
  dir_.dir().write("NOTES.DBV", bad);
  Result refused = dir_.dbv("repair NOTES.DBV");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("not a DBV file"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--mend-signature"), std::string::npos) << refused.err;
  EXPECT_TRUE(dir_.dir().read("NOTES.DBV") == bad);
  Result r = dir_.dbv("repair --mend-signature NOTES.DBV");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("signature"), std::string::npos) << r.out;
  EXPECT_TRUE(dir_.dir().read("NOTES.DBV") == sound_) << "the signature alone is written back";
  EXPECT_TRUE(dir_.dir().read("NOTES.DBV.bak") == bad);
  EXPECT_EQ(dir_.dbv("get NOTES.DBV " + pointers_[1]).out, "12.5\n");
  // With the tree damaged too, and on bytes that are no DBV file at all, the option changes nothing.
  std::string worse = damaged_;
  worse[0] = 'X';
  dir_.dir().write("WORSE.DBV", worse);
  std::string noise(4000, 'x');
  noise.replace(2, 84, sound_.substr(2, 84));  // a header whose signature alone is wrong, over no tree
  dir_.dir().write("NOISE.DBV", noise);
  for (const char* name : {"NOISE.DBV"}) {
    Result no = dir_.dbv(std::string("repair --mend-signature ") + name);
    EXPECT_EQ(no.status, 1) << name << no.out;
    EXPECT_NE(no.err.find("not a DBV file"), std::string::npos) << no.err;
  }
  EXPECT_TRUE(dir_.dir().read("NOISE.DBV") == noise);
  Result both = dir_.dbv("repair --mend-signature WORSE.DBV");
  EXPECT_EQ(both.status, 0) << both.out << both.err;
  EXPECT_EQ(dir_.dbv("check WORSE.DBV").out, "ok\n");
}

TEST_F(RepairCommand, AppliesALiveJournalFirst) {
  dir_.dir().write("NOTES.DBV", sound_);
  std::string added =
      test_support::lines(
          dir_.script("V_JOURNAL(.F.)\nV_USE(\"NOTES\")\n? HEX(V_REP(\"added\", SPACE(6)))\nV_CLOSEALL()\n"))
          .at(0);
  std::string after = dir_.dir().read("NOTES.DBV");
  // The writer died once its record was complete, before it touched the damaged file.
  dir_.dir().write("NOTES.DBV", damaged_);
  dir_.dir().write("NOTES.DBJ", journal::encode_journal(journal::Extents{{0, after}}));
  Result r = dir_.dbv("repair NOTES.DBV");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("sound already"), std::string::npos) << r.out;
  EXPECT_EQ(dir_.dir().read("NOTES.DBV"), after);
  EXPECT_EQ(dir_.dbv("get NOTES.DBV " + added).out, "added");
}

TEST_F(RepairCommand, RefusesWhatItCannotRepairAndLeavesItAlone) {
  dir_.dir().write("EMPTY.DBV", "");
  dir_.dir().write("TEXT.DBV", std::string(2000, 'x'));
  for (const auto& [file, expect] : std::vector<std::pair<std::string, std::string>>{
           {"MISSING.DBV", "no such file"}, {"EMPTY.DBV", "not a DBV file"}, {"TEXT.DBV", "not a DBV file"}}) {
    Result r = dir_.dbv("repair " + file);
    EXPECT_EQ(r.status, 1) << file;
    EXPECT_NE(r.err.find(expect), std::string::npos) << file << ": " << r.err;
  }
  EXPECT_TRUE(dir_.dir().read("MISSING.DBV").empty()) << "a missing file is never created";
  EXPECT_EQ(dir_.dir().read("TEXT.DBV"), std::string(2000, 'x'));

  testing::TempStore holder;
  holder.call("V_USE", {testing::C(dir_.dir().file("NOTES.DBV")), testing::Nil(), testing::Nil(), testing::L(false)});
  Result held = dir_.dbv("repair NOTES.DBV");
  EXPECT_EQ(held.status, 1);
  EXPECT_NE(held.err.find("open in another program"), std::string::npos) << held.err;
  holder.call("V_CLOSEALL");
  EXPECT_EQ(dir_.dir().read("NOTES.DBV"), damaged_);
}

}  // namespace
}  // namespace dbv::cli
