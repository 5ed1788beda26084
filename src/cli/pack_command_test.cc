// dbv pack on a file written through dbv run, with tables written by another
// program (Perl's XBase module): the new file holds only what the tables
// designate, no more bytes than those values and a tree, every record reads
// its values back through its new pointers, and the store then works on it.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>
#include <random>
#include <span>

#include "cli/run_dbv.h"
#include "store/state/bytes.h"
#include "store/values/value_testing.h"
#include "testing/temp_store.h"
#include "tools/verify/verify.h"

namespace dbv::cli {
namespace {

using test_support::DbvDir;
using test_support::Result;
using Json = nlohmann::json;

// Half of the values are released between the others, so half of the bytes
// are free; the last two values are live but no table designates them.
constexpr char kValues[] = R"(V_JOURNAL(.F.)
V_USE("NOTES")
keep := .F.
FOR i := 1 TO 60
  p := V_REP(REPLICATE(CHR(65 + i), 20 + i * 7), SPACE(6))
  keep := .NOT. keep
  IF keep
    ? HEX(p)
  ELSE
    V_DELETE(p)
  ENDIF
NEXT
? HEX(V_REP({"x", 2, .F., 0d20261222}, SPACE(6)))
? HEX(V_REP(12.5, SPACE(6)))
? HEX(V_REP(.T., SPACE(6)))
? HEX(V_REP(0d20261222, SPACE(6)))
V_CLOSEALL()
)";

// REFS: TITLE C(10), NOTE C(6), YEAR N(4), one record a pointer and one with
// a blank NOTE; OTHER: REF C(6) naming the first three values again.
constexpr char kWriteTables[] = R"(perl -MXBase -e '
my $t = XBase->create(name => "REFS.dbf", field_names => ["TITLE", "NOTE", "YEAR"],
  field_types => ["C", "C", "N"], field_lengths => [10, 6, 4], field_decimals => [0, 0, 0]) or die XBase->errstr;
my $n = 0;
for my $p (@ARGV) { $t->set_record($n, "r$n", pack("H*", $p), 1900 + $n) or die $t->errstr; $n++; }
$t->set_record($n, "blank", "      ", 2000) or die $t->errstr;
$t->close;
my $o = XBase->create(name => "OTHER.dbf", field_names => ["REF"], field_types => ["C"],
  field_lengths => [6], field_decimals => [0]) or die XBase->errstr;
for my $i (0 .. 2) { $o->set_record($i, pack("H*", $ARGV[$i])) or die $o->errstr; }
$o->close;' )";

// The script prints 34 pointers. The first 32 go into REFS.dbf; the last two, of the logical value
// and the date, stay out of every table and are what a plain pack drops.
constexpr std::size_t kReferenced = 32;  // the 30 strings, the array and the number

// Takes the file offset out of a pointer. The first four bytes hold the low seven bits of the
// offset's bytes, lowest byte first, and bits 0 to 3 of the sixth hold their top bits. For offset
// 200 (0xC8), the first byte gives 0x48 and bit 0 of the sixth adds 0x80. The fifth byte, the
// counter, plays no part.
std::uint32_t offset_of(const std::string& pointer) {
  std::uint32_t o = 0;
  auto high = static_cast<std::uint8_t>(pointer[5]);
  for (int k = 0; k < 4; ++k) {
    auto b = static_cast<std::uint8_t>((pointer[static_cast<std::size_t>(k)] & 0x7F) | (((high >> k) & 1) << 7));
    o |= static_cast<std::uint32_t>(b) << (8 * k);
  }
  return o;
}

// The verifier runs on the bytes in memory, not through the store or the command, so its verdict
// on a packed file is independent of the code that reads values back.
tools::Report check(const std::string& bytes) {
  return tools::verify_dbv(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The six bytes at `field` of every record of a dBase table.
std::vector<std::string> pointers_in(const std::string& table, std::size_t field) {
  // A dBase header holds the number of records at byte 4, its own length at 8 and the length of a
  // record at 10, all little-endian. `field` counts from the start of the record, whose first byte
  // is the deletion mark: NOTE in REFS.dbf, behind the ten characters of TITLE, is at 1 + 10 = 11,
  // and REF in OTHER.dbf at 1.
  std::uint32_t records = store::load_u32(reinterpret_cast<const std::uint8_t*>(table.data()) + 4);
  std::uint16_t header = store::load_u16(reinterpret_cast<const std::uint8_t*>(table.data()) + 8);
  std::uint16_t length = store::load_u16(reinterpret_cast<const std::uint8_t*>(table.data()) + 10);
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < records; ++i) out.push_back(table.substr(header + i * length + field, 6));
  return out;
}

// Each test gets a folder of its own, as the test framework makes a new fixture object for every
// one, so tests may pack or spoil the files freely. SetUp keeps the bytes of the three files as
// they were before any pack, for comparing later.
class Pack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("perl -MXBase -e 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "Perl's XBase module is not installed";
    pointers_ = test_support::lines(dir_.script(kValues));
    // 60 rounds print every second pointer, which makes 30, and the array, number, logical value
    // and date make 34. A script that stopped early shows here and not as a puzzling failure
    // later.
    ASSERT_EQ(pointers_.size(), 34u) << dir_.script_err();
    std::string command = "cd '" + dir_.dir().path() + "' && " + kWriteTables;
    // The pointers are passed in the order they were printed, so record k of REFS.dbf holds
    // pointers_[k]. The tests rely on this order when they compare old and new offsets.
    for (std::size_t i = 0; i < kReferenced; ++i) command += " " + pointers_[i];
    ASSERT_EQ(std::system(command.c_str()), 0);
    dbv_before_ = dir_.dir().read("NOTES.DBV");
    refs_before_ = dir_.dir().read("REFS.dbf");
    other_before_ = dir_.dir().read("OTHER.dbf");
    tools::Report r = check(dbv_before_);
    ASSERT_TRUE(r.sound());
    // The bytes of the value blocks and of the free extents are added up apart; header and tree
    // are in neither sum.
    for (const tools::Region& region : r.regions) {
      if (region.kind == tools::RegionKind::kBlock) live_bytes_ += region.length;
      if (region.kind == tools::RegionKind::kFreeExtent) free_bytes_ += region.length;
    }
  }
  // Compares with the bytes kept by SetUp. A test that alters a table on purpose must store the
  // altered bytes in refs_before_ as well, or this gives false even when pack wrote nothing.
  bool unchanged() const {
    return dir_.dir().read("NOTES.DBV") == dbv_before_ && dir_.dir().read("REFS.dbf") == refs_before_ &&
           dir_.dir().read("OTHER.dbf") == other_before_;
  }
  // What the store gives for a pointer of a file.
  Result get(const std::string& file, const std::string& six) {
    return dir_.dbv("get " + file + " " + dbv::testing::Hex(six));
  }

  DbvDir dir_;
  std::vector<std::string> pointers_;
  std::string dbv_before_, refs_before_, other_before_;
  std::uint64_t live_bytes_ = 0, free_bytes_ = 0;
};

TEST_F(Pack, KeepsWhatTheTablesDesignateAndShrinksTheFile) {
  ASSERT_GT(free_bytes_ * 100 / (free_bytes_ + live_bytes_), 45u) << "the file should be about half free";
  Result r = dir_.dbv("pack NOTES.DBV --table REFS.dbf --table OTHER.dbf --json");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  Json j = Json::parse(r.out);
  EXPECT_TRUE(j["packed"]);
  EXPECT_EQ(j["values_before"], 34);
  EXPECT_EQ(j["values_kept"], kReferenced);
  EXPECT_EQ(j["values_dropped"], 2);
  EXPECT_EQ(j["bytes_before"], dbv_before_.size());

  std::string after = dir_.dir().read("NOTES.DBV");
  EXPECT_EQ(j["bytes_after"], after.size());
  tools::Report report = check(after);
  // The streamed part is evaluated only when the check fails, so front() is not called on the
  // empty list of a sound file.
  EXPECT_TRUE(report.sound()) << report.findings.front().sentence;
  EXPECT_EQ(report.value_blocks, kReferenced);
  EXPECT_EQ(report.free_extents, 0u);
  // No larger than the live values plus the header and the tree's one node.
  EXPECT_LE(after.size(), live_bytes_ + 1108);
  // The packed file must be under 60 percent of the old size; both sides are multiplied out to
  // keep to whole numbers.
  EXPECT_LT(after.size() * 100, (dbv_before_.size()) * 60);

  // The originals are kept; the tables differ only in their pointers.
  EXPECT_EQ(dir_.dir().read("NOTES.DBV.bak"), dbv_before_);
  EXPECT_EQ(dir_.dir().read("REFS.dbf.bak"), refs_before_);
  std::string refs = dir_.dir().read("REFS.dbf");
  // The lengths must agree before the bytes are compared one by one, since the loop below uses one
  // index for both tables.
  ASSERT_EQ(refs.size(), refs_before_.size());
  std::vector<std::string> old_refs = pointers_in(refs_before_, 11), new_refs = pointers_in(refs, 11);
  for (std::size_t i = 0; i < refs.size(); ++i) {
    if (refs[i] != refs_before_[i]) {
      bool in_pointer = false;
      // A changed byte is allowed only within the six bytes of NOTE in one of the records. A
      // record is 1 + 10 + 6 + 4 = 21 bytes, so for k = 2 the field covers the header's length + 2
      // * 21 + 11 = 53 up to 58.
      for (std::size_t k = 0; k < old_refs.size(); ++k) {
        std::size_t at = store::load_u16(reinterpret_cast<const std::uint8_t*>(refs.data()) + 8) +
                         k * store::load_u16(reinterpret_cast<const std::uint8_t*>(refs.data()) + 10) + 11;
        in_pointer = in_pointer || (i >= at && i < at + 6);
      }
      EXPECT_TRUE(in_pointer) << "byte " << i << " of the table changed";
    }
  }
  // Every record reads its value back through its new pointer, with the store.
  ASSERT_EQ(new_refs.size(), kReferenced + 1);
  // The last record's pointer was blank. It designates nothing, so it has to stay six spaces and
  // must not count as a pointer that does not validate.
  EXPECT_EQ(new_refs.back(), "      ");
  for (std::size_t k = 0; k < kReferenced; ++k) {
    // The old pointers fit only the old file, so they are looked up in the backup, the new ones in
    // the packed file.
    Result was = get("NOTES.DBV.bak", old_refs[k]);
    Result is = get("NOTES.DBV", new_refs[k]);
    EXPECT_EQ(is.status, 0) << k << is.err;
    EXPECT_EQ(is.out, was.out) << k;
    // Both sides end in the new pointer's sixth byte, which changes with the offset, so in effect
    // only the fifth byte, the counter, is compared between old and new.
    EXPECT_EQ(new_refs[k].substr(4), old_refs[k].substr(4, 1) + new_refs[k].substr(5)) << "the counter stays";
  }
  // A value two tables name is copied once: both get the same pointer.
  std::vector<std::string> other = pointers_in(dir_.dir().read("OTHER.dbf"), 1);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(other[k], new_refs[k]);
  // In table and record order.
  EXPECT_EQ(offset_of(new_refs[0]), 1108u);
  for (std::size_t k = 1; k < kReferenced; ++k) EXPECT_LT(offset_of(new_refs[k - 1]), offset_of(new_refs[k]));
}

TEST_F(Pack, IntoANewFileLeavesTheOriginalsAsTheyAre) {
  // The rewritten tables are placed beside the output under their own names, so the output has to
  // go into another folder, and that folder must be there already.
  ASSERT_EQ(std::system(("mkdir '" + dir_.dir().path() + "/out'").c_str()), 0);
  Result r = dir_.dbv("pack NOTES.DBV --table REFS.dbf --table OTHER.dbf --output out/NEW.DBV");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("packed into out/NEW.DBV, out/REFS.dbf, out/OTHER.dbf; the originals are left as they are"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(unchanged());
  EXPECT_EQ(dir_.dir().read("NOTES.DBV.bak"), "") << "no backup is needed";
  tools::Report report = check(dir_.dir().read("out/NEW.DBV"));
  EXPECT_TRUE(report.sound());
  EXPECT_EQ(report.value_blocks, kReferenced);
  std::vector<std::string> old_refs = pointers_in(refs_before_, 11);
  std::vector<std::string> new_refs = pointers_in(dir_.dir().read("out/REFS.dbf"), 11);
  ASSERT_EQ(new_refs.size(), old_refs.size());
  for (std::size_t k = 0; k < kReferenced; ++k) {
    EXPECT_EQ(get("out/NEW.DBV", new_refs[k]).out, get("NOTES.DBV", old_refs[k]).out) << k;
  }
  EXPECT_EQ(pointers_in(dir_.dir().read("out/OTHER.dbf"), 1)[0], new_refs[0]);
  // New files only: neither one packed before nor a table's own place.
  const std::pair<std::string, int> refused[] = {{"out/NEW.DBV", 1}, {"NEW.DBV", 2}, {"NOTES.DBV", 2}};
  // out/NEW.DBV exists since the first run, and pack itself refuses it with 1. The other two are
  // stopped earlier, by the check of outputs against inputs, with 2: NEW.DBV would put the
  // rewritten table on REFS.dbf itself, and NOTES.DBV is the file being packed.
  for (const auto& [output, status] : refused) {
    Result again = dir_.dbv("pack NOTES.DBV --table REFS.dbf --output " + output);
    EXPECT_EQ(again.status, status) << output << again.out << again.err;
    EXPECT_TRUE(unchanged()) << output;
  }
}

TEST_F(Pack, ThenServesARandomWorkloadAndStaysSound) {
  ASSERT_EQ(dir_.dbv("pack NOTES.DBV --table REFS.dbf").status, 0);
  std::vector<std::string> p = pointers_in(dir_.dir().read("REFS.dbf"), 11);
  // The last record holds the blank pointer, which has no value to replace, so it is taken out of
  // the workload.
  p.pop_back();
  testing::TempStore s;
  s.call("V_COMMIT", {testing::L(false)});
  s.call("V_USE", {testing::C(dir_.dir().file("NOTES.DBV")), testing::Nil(), testing::Nil(), testing::L(true)});
  // The seed is fixed and the generator's sequence is laid down by the C++ standard, so a failure
  // comes back with the same steps.
  std::mt19937 rng(2026);
  std::vector<std::string> want(p.size());
  for (int i = 0; i < 400; ++i) {
    std::size_t k = rng() % p.size();
    want[k] = std::string(1 + rng() % 500, static_cast<char>('a' + i % 26));
    // V_REP may give the value another place, so the pointer it returns has to take the place of
    // the old one; the next round with the same k passes that one on.
    p[k] = s.call("V_REP", {testing::C(want[k]), testing::C(p[k])}).text();
    ASSERT_EQ(s.last_error(), 0) << i;
  }
  for (std::size_t k = 0; k < p.size(); ++k) {
    // Replacements are at least one character long, so an empty entry marks a value the loop never
    // picked, and that one has no expected text here.
    if (!want[k].empty()) {
      EXPECT_EQ(s.call("V_RETRIEVE", {testing::C(p[k])}).text(), want[k]);
    }
  }
  // The store has to close the file before its bytes are read from disk and verified.
  s.call("V_CLOSEALL");
  tools::Report report = check(dir_.dir().read("NOTES.DBV"));
  EXPECT_TRUE(report.sound()) << report.findings.front().sentence;
}

TEST_F(Pack, DryRunReportsAndWritesNothing) {
  Result r = dir_.dbv("pack NOTES.DBV --table REFS.dbf --dry-run --json");
  ASSERT_EQ(r.status, 0) << r.out;
  Json j = Json::parse(r.out);
  EXPECT_FALSE(j["packed"]);
  EXPECT_EQ(j["values_kept"], kReferenced);
  Result real = dir_.dbv("pack NOTES.DBV --table REFS.dbf --json");
  ASSERT_EQ(real.status, 0);
  // The size a dry run announces must be the one a real pack then reaches, to the byte.
  EXPECT_EQ(j["bytes_after"], Json::parse(real.out)["bytes_after"]);
  // The real run has replaced both files, so they are put back before the text form of the dry run
  // is tried on them. OTHER.dbf was not named and needs no restoring.
  dir_.dir().write("NOTES.DBV", dbv_before_);
  dir_.dir().write("REFS.dbf", refs_before_);
  ASSERT_EQ(dir_.dbv("pack NOTES.DBV --table REFS.dbf --dry-run").status, 0);
  EXPECT_TRUE(unchanged());
}

TEST_F(Pack, KeepsUnreferencedValuesAndMapsEveryPointer) {
  Result r = dir_.dbv("pack NOTES.DBV --table REFS.dbf --keep-unreferenced --map MAP.csv --json");
  ASSERT_EQ(r.status, 0) << r.out;
  Json j = Json::parse(r.out);
  EXPECT_EQ(j["values_kept"], 34);
  EXPECT_EQ(j["values_dropped"], 0);
  std::vector<std::string> map = test_support::lines(dir_.dir().read("MAP.csv"));
  // One header line and a row for each of the 34 values, whether a table designates it or not.
  ASSERT_EQ(map.size(), 35u);
  EXPECT_EQ(map[0], "old_pointer,new_pointer,old_offset,new_offset,type,length");
  // The date no table names is still there, behind the others.
  std::string row;
  // Rows begin with the old pointer in hexadecimal, as the script printed it, so the date's row is
  // found by the last pointer at its start.
  for (const std::string& line : map) {
    if (line.rfind(pointers_.back(), 0) == 0) row = line;
  }
  ASSERT_FALSE(row.empty());
  // Six bytes are twelve hexadecimal digits: the old pointer is characters 0 to 11, the comma is
  // 12, and the new pointer begins at 13.
  std::string old_hex = row.substr(0, 12), new_hex = row.substr(13, 12);
  Result was = dir_.dbv("get NOTES.DBV.bak " + old_hex), is = dir_.dbv("get NOTES.DBV " + new_hex);
  EXPECT_EQ(is.status, 0) << is.err;
  EXPECT_EQ(is.out, was.out);
  EXPECT_EQ(is.out, "0d20261222\n");
}

TEST_F(Pack, RefusesPointersThatDoNotValidateUnlessForced) {
  // A record whose pointer designates the released value between the first two.
  std::string table = refs_before_;
  std::uint16_t header = store::load_u16(reinterpret_cast<const std::uint8_t*>(table.data()) + 8);
  std::string stale = pointers_in(table, 11)[0];
  stale[0] = static_cast<char>(stale[0] + 3);  // three bytes on: inside the value
  table.replace(header + 11, 6, stale);
  dir_.dir().write("REFS.dbf", table);
  // The spoilt table is now the state a refusal has to leave, so unchanged() must compare with it.
  refs_before_ = table;
  Result refused = dir_.dbv("pack NOTES.DBV --table REFS.dbf");
  EXPECT_EQ(refused.status, 1);
  // Records are numbered from 1 in the report, so the first one, spoilt here, is record 1.
  EXPECT_NE(refused.out.find("record 1 field NOTE"), std::string::npos) << refused.out;
  EXPECT_TRUE(unchanged());
  EXPECT_TRUE(dir_.dir().read("NOTES.DBV.pack.work").empty()) << "no work file is left";

  Result forced = dir_.dbv("pack NOTES.DBV --table REFS.dbf --force --json");
  ASSERT_EQ(forced.status, 0) << forced.out;
  Json j = Json::parse(forced.out);
  EXPECT_EQ(j["invalid_count"], 1);
  // The first value has lost the only pointer that led to it, as OTHER.dbf is not named in this
  // run, so it is dropped: 32 - 1 = 31.
  EXPECT_EQ(j["values_kept"], kReferenced - 1);
  EXPECT_EQ(pointers_in(dir_.dir().read("REFS.dbf"), 11)[0], "      ");
}

// TWO: A C(6) and B C(6), both pointers, the first values and the next ones.
constexpr char kWriteTwo[] = R"(perl -MXBase -e '
my $t = XBase->create(name => "TWO.dbf", field_names => ["A", "B"], field_types => ["C", "C"],
  field_lengths => [6, 6], field_decimals => [0, 0]) or die XBase->errstr;
$t->set_record($_, pack("H*", $ARGV[$_]), pack("H*", $ARGV[$_ + 3])) or die $t->errstr for 0 .. 2;
$t->close;' )";

TEST_F(Pack, TakesOnlyTheFieldsNamedAndRefusesOneNotSixWide) {
  // YEAR is four wide, TITLE ten, and NOPE is not in the table. --force makes bad pointers blank
  // but does not make a field of the wrong width acceptable, so the status stays 2 with it.
  for (const char* options : {"--field YEAR --force", "--field TITLE", "--field NOPE"}) {
    Result r = dir_.dbv(std::string("pack NOTES.DBV --table REFS.dbf ") + options);
    EXPECT_EQ(r.status, 2) << options << r.out;
    // "--field " is eight characters long. For "--field YEAR --force" the next space is at 12, so
    // 12 - 8 = 4 characters are taken, YEAR. Without a further space find gives npos, the length
    // becomes huge, and substr stops at the end of the string.
    std::string named = std::string(options).substr(8, std::string(options).find(' ', 8) - 8);
    EXPECT_NE((r.out + r.err).find(named), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(unchanged()) << options;
  }
  std::string command = "cd '" + dir_.dir().path() + "' && " + kWriteTwo;
  // The script puts the first three pointers into A and the next three into B, one of each to a
  // record.
  for (std::size_t i = 0; i < 6; ++i) command += " " + pointers_[i];
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string two = dir_.dir().read("TWO.dbf");
  Result r = dir_.dbv("pack NOTES.DBV --table TWO.dbf --field A --json");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Json::parse(r.out)["tables"][0]["pointer_fields"], Json::parse(R"(["A"])"));
  // B starts at 1 + 6 = 7 in the record. It holds real pointers too, but --field names A alone, so
  // its bytes must not change.
  EXPECT_EQ(pointers_in(dir_.dir().read("TWO.dbf"), 7), pointers_in(two, 7)) << "B is left as it was";
}

TEST_F(Pack, RefusesAFieldAlmostAllPointersUntilTheUserDecides) {
  std::string table = refs_before_;
  std::uint16_t header = store::load_u16(reinterpret_cast<const std::uint8_t*>(table.data()) + 8);
  std::uint16_t length = store::load_u16(reinterpret_cast<const std::uint8_t*>(table.data()) + 10);
  // Index 4 is the fifth record, which the messages call record 5. Plain text there leaves NOTE a
  // field with 31 valid pointers, one blank and one value that is none, so pack cannot tell
  // whether it is meant to hold pointers.
  table.replace(header + 4u * length + 11, 6, "ABC123");
  dir_.dir().write("REFS.dbf", table);
  refs_before_ = table;
  // --force does not help here: it settles what becomes of bad pointers in a pointer field, not
  // whether the field is one. Only --field decides that.
  for (const char* options : {"", "--dry-run", "--force"}) {
    Result r = dir_.dbv(std::string("pack NOTES.DBV --table REFS.dbf ") + options);
    EXPECT_EQ(r.status, 1) << options << r.out;
    for (const char* said : {"field NOTE", "record 5", "--field"}) {
      EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("values:"), std::string::npos) << "no figures of a pack\n" << r.out;
    EXPECT_TRUE(unchanged()) << options;
  }
  // Fields named for other tables decide for this one too: it has none.
  Result others = dir_.dbv("pack NOTES.DBV --table REFS.dbf --table OTHER.dbf --field REF --dry-run");
  EXPECT_EQ(others.status, 0) << others.out;
  EXPECT_NE(others.out.find("has none of the fields named"), std::string::npos) << others.out;
  // Named, it is a pointer field (its text made blank with --force) and every other value is kept.
  Result r = dir_.dbv("pack NOTES.DBV --table REFS.dbf --field NOTE --force --json");
  ASSERT_EQ(r.status, 0) << r.out;
  // The text took the place of the fifth record's pointer, so that value is no longer designated
  // and is dropped with it.
  EXPECT_EQ(Json::parse(r.out)["values_kept"], kReferenced - 1);
}

TEST_F(Pack, NeverWritesABackupOverAnEarlierOne) {
  dir_.dir().write("NOTES.DBV.bak", "the only copy of what repair could not place");
  Result r = dir_.dbv("pack NOTES.DBV --table REFS.dbf --json");
  ASSERT_EQ(r.status, 0) << r.out;
  // Tables are listed before the DBV file. Only the name already taken gets a number, so the table
  // still has the plain .bak.
  EXPECT_EQ(Json::parse(r.out)["backups"], Json::parse(R"(["REFS.dbf.bak", "NOTES.DBV.bak.1"])"));
  EXPECT_EQ(dir_.dir().read("NOTES.DBV.bak"), "the only copy of what repair could not place");
  EXPECT_EQ(dir_.dir().read("NOTES.DBV.bak.1"), dbv_before_);
  Result again = dir_.dbv("pack NOTES.DBV --table REFS.dbf");
  ASSERT_EQ(again.status, 0) << again.out;
  // On the second run both plain names are taken, and .bak.1 of the DBV file too, so each file
  // moves on to its own next free number.
  EXPECT_NE(again.out.find("kept as REFS.dbf.bak.1, NOTES.DBV.bak.2"), std::string::npos) << again.out;
  EXPECT_EQ(dir_.dir().read("REFS.dbf.bak"), refs_before_);
}

// Files named in another letter case than their names on disk are those
// files, as the store takes them: kept, then replaced, under their own names.
TEST_F(Pack, TakesFilesNamedInAnotherLetterCase) {
  Result r = dir_.dbv("pack notes.dbv --table REFS.dbf --json");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(dir_.dir().read("NOTES.DBV.bak") == dbv_before_);
  EXPECT_FALSE(dir_.dir().read("NOTES.DBV") == dbv_before_) << "packed in place";
  // Either of these would mean that pack had created a file under the name as typed, beside the
  // one it was meant to replace.
  for (const char* stray : {"notes.dbv", "notes.dbv.bak"}) {
    EXPECT_FALSE(std::filesystem::exists(dir_.dir().file(stray))) << stray;
  }
}

// The map is put in place after the backups are kept: a backup never takes
// the map's name, which the map would then be written over.
TEST_F(Pack, NeverKeepsABackupWhereItWritesTheMap) {
  for (const char* map : {"NOTES.DBV.bak", "REFS.dbf.bak"}) {
    SCOPED_TRACE(map);
    // A new folder for each case, so no backup from the case before has already taken one of the
    // names.
    DbvDir dir;
    dir.dir().write("NOTES.DBV", dbv_before_);
    dir.dir().write("REFS.dbf", refs_before_);
    Result r = dir.dbv(std::string("pack NOTES.DBV --table REFS.dbf --json --map ") + map);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Json report = Json::parse(r.out);
    ASSERT_EQ(report["backups"].size(), 2u) << r.out;
    for (const auto& kept : report["backups"]) {
      const std::string name = kept.get<std::string>();
      EXPECT_NE(name, map);
      // rfind with position 0 tests only the start of the name, which tells the DBV file's backup
      // from the table's, with or without a number at its end.
      EXPECT_TRUE(dir.dir().read(name) == (name.rfind("NOTES.DBV", 0) == 0 ? dbv_before_ : refs_before_)) << name;
    }
    EXPECT_NE(dir.dir().read(map).find(','), std::string::npos) << "the map";
  }
}

TEST_F(Pack, ARefusalGivesNoSizeItNeverMeasured) {
  Result r = dir_.dbv("pack MISSING.DBV --table REFS.dbf");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("0 bytes"), std::string::npos) << r.out;
  // The report must begin with the file's name, so a refusal still says which file it speaks of.
  EXPECT_EQ(r.out.rfind("file:      MISSING.DBV\n", 0), 0u) << r.out;
}

TEST_F(Pack, WarnsOfAnIndexBesideATableAndRefusesAFileHeldOpen) {
  // The index is named in small letters beside REFS.dbf, so it must be found whatever the letter
  // case. It brings a warning only, and the status stays 0.
  dir_.dir().write("refs.ntx", "index");
  Result r = dir_.dbv("pack NOTES.DBV --table REFS.dbf --dry-run");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("refs.ntx"), std::string::npos) << r.out;

  // This store keeps NOTES.DBV open while dbv tries to pack it. It is closed again before the
  // files are read for the last comparison.
  testing::TempStore holder;
  holder.call("V_USE", {testing::C(dir_.dir().file("NOTES.DBV")), testing::Nil(), testing::Nil(), testing::L(false)});
  Result held = dir_.dbv("pack NOTES.DBV --table REFS.dbf");
  EXPECT_EQ(held.status, 1);
  EXPECT_NE(held.out.find("open in another program"), std::string::npos) << held.out;
  holder.call("V_CLOSEALL");
  EXPECT_TRUE(unchanged());
}

}  // namespace
}  // namespace dbv::cli
