// dbv export --table on a dBase table written by another program (Perl's
// XBase module): its pointer fields resolve to the values they designate, and
// those that do not validate are refused with the store's own codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#ifdef DBV_HAVE_SQLITE
#include <sqlite3.h>
#endif

#include "cli/run_dbv.h"

namespace dbv::cli {
namespace {

using test_support::DbvDir;
using test_support::Result;
using Json = nlohmann::json;

// Script whose six HEX lines fix the order the Perl writers rely on: text, number, array, the
// pointer to "first", its replacement, the released one. `old` is printed before V_REP replaces it
// and `gone` before V_DELETE, so the fourth and sixth lines are pointers that no longer validate
// by the time the tests read the store. CHR(132) is ä in code page 437, hence "ästhetics" in the
// expectations. A further `?` line would shift the indices and break the size check in SetUp.
constexpr char kValues[] = R"(V_JOURNAL(.F.)
V_USE("NOTES")
? HEX(V_REP("A note on " + CHR(132) + "sthetics", SPACE(6)))
? HEX(V_REP(1.25, SPACE(6)))
? HEX(V_REP({"x", 2, .F.}, SPACE(6)))
old := V_REP("first", SPACE(6))
? HEX(old)
? HEX(V_REP("second", old))
gone := V_REP("released", SPACE(6))
? HEX(gone)
V_DELETE(gone)
V_CLOSEALL()
)";

// TITLE C(20), NOTE C(6), YEAR N(4), OK L, WHEN D, EXTRA C(10); the pointers as hex arguments.
constexpr char kWriteTable[] = R"(perl -MXBase -e '
my $t = XBase->create(name => "REFS.dbf",
  field_names => ["TITLE", "NOTE", "YEAR", "OK", "WHEN", "EXTRA"],
  field_types => ["C", "C", "N", "L", "D", "C"],
  field_lengths => [20, 6, 4, 1, 8, 10], field_decimals => [0, 0, 0, 0, 0, 0]) or die XBase->errstr;
my @titles = ("text", "number", "array", "stale", "replaced", "released", "blank", "junk");
my @notes = ((map { pack("H*", $_) } @ARGV[0 .. 5]), "      ", "ABCDEF");
for my $i (0 .. $#titles) {
  $t->set_record($i, $titles[$i], $notes[$i], 1990 + $i, $i % 2, "2024010" . ($i + 1),
                 $i == 0 ? pack("H*", $ARGV[1]) : "") or die $t->errstr;
}
$t->delete_record(7);
$t->close;' )";

// Fixture that builds NOTES.DBV and REFS.dbf in one directory, so that the pointers in the table
// belong to the store beside it. Tests that need another table write it next to these and hand the
// same pointers to their own Perl script.
class TableExport : public ::testing::Test {
 protected:
  // Runs the store script first, because its printed pointers become the arguments of the Perl
  // script that writes the table. GTEST_SKIP returns from here without running the test body, so a
  // machine without the Perl module reports a skip and not a failure.
  void SetUp() override {
    if (std::system("perl -MXBase -e 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "Perl's XBase module is not installed";
    pointers_ = test_support::lines(dir_.script(kValues));
    ASSERT_EQ(pointers_.size(), 6u) << dir_.script_err();
    // The path is quoted for the shell, and the pointers can follow bare because they are hex
    // digits. Perl packs them back into six raw bytes: twelve digits such as 414243444546 become
    // ABCDEF.
    std::string command = "cd '" + dir_.dir().path() + "' && " + kWriteTable;
    for (const std::string& p : pointers_) command += " " + p;
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // Exit status 3: some pointer fields did not validate.
  std::vector<Json> records(const std::string& options, int status = 0) {
    // Checks the exit status and then parses standard output as one JSON object a line, in table
    // order. The status check is an EXPECT, so after a mismatch the lines are still parsed and the
    // caller's own checks still run.
    Result r = dir_.dbv("export NOTES.DBV --table REFS.dbf " + options);
    EXPECT_EQ(r.status, status) << r.err;
    std::vector<Json> out;
    for (const std::string& line : test_support::lines(r.out)) out.push_back(Json::parse(line));
    return out;
  }
  DbvDir dir_;
  // Hex pointers in the order printed by kValues: 0 to 2 and 4 are live, 3 is stale after its
  // replacement, 5 is released. Position i is also what record i + 1 of REFS.dbf holds in NOTE.
  std::vector<std::string> pointers_;
};

// Naming NOTE makes the export try to resolve it in the whole table, so the stale, released and
// junk records are reported and the exit status is 3, while the good records still come out.
TEST_F(TableExport, ResolvesPointerFieldsOfEveryRecord) {
  // NOTE holds junk in its last record, so only naming it makes it a pointer field.
  std::vector<Json> got = records("--field NOTE", 3);
  ASSERT_EQ(got.size(), 8u);
  // Records are numbered from 1 but the vector from 0: got[0] is record 1. The other values follow
  // from the same index in the Perl loop: YEAR is 1990 + 0, OK is 0 % 2, and WHEN ends in 0 + 1.
  EXPECT_EQ(got[0]["_record"], 1);
  EXPECT_EQ(got[0]["TITLE"], "text");
  EXPECT_EQ(got[0]["NOTE"], "A note on ästhetics");
  EXPECT_EQ(got[0]["YEAR"], 1990);
  EXPECT_EQ(got[0]["OK"], false);
  EXPECT_EQ(got[0]["WHEN"], "2024-01-01");
  EXPECT_TRUE(got[0]["EXTRA"].is_string()) << "a C(10) field is no pointer by default";
  EXPECT_EQ(got[1]["NOTE"], 1.25);
  EXPECT_EQ(got[2]["NOTE"], Json::parse(R"(["x", 2, false])"));
  EXPECT_EQ(got[4]["NOTE"], "second");
  EXPECT_TRUE(got[6]["NOTE"].is_null()) << "a blank pointer is no value";
  EXPECT_FALSE(got[6].contains("_errors"));
  // The deleted record is exported with its flag, not dropped, and its NOTE is still checked: it
  // is the last of the refused cases below.
  EXPECT_EQ(got[7]["_deleted"], true);
  // Refused as the store refuses them.
  const std::pair<int, std::string> refused[] = {{3, pointers_[3]}, {5, pointers_[5]}, {7, "414243444546"}};
  // For a refused pointer the field is null and the reason goes to _errors, with the pointer in
  // hex. The junk ABCDEF appears there as 414243444546, the ASCII codes of its letters.
  for (const auto& [record, pointer] : refused) {
    SCOPED_TRACE(record);
    EXPECT_TRUE(got[record]["NOTE"].is_null());
    ASSERT_EQ(got[record]["_errors"].size(), 1u);
    const Json& e = got[record]["_errors"][0];
    EXPECT_EQ(e["field"], "NOTE");
    EXPECT_EQ(e["pointer"], pointer);
    // Asks the store directly for the same pointer and compares codes, so the export cannot drift
    // to error numbers of its own. The find must return 0, which makes this a prefix check that
    // leaves the wording of the message free.
    Result store = dir_.dbv("get NOTES.DBV " + pointer);
    EXPECT_EQ(store.status, 1);
    EXPECT_EQ(store.err.find("dbv get: " + std::to_string(e["code"].get<int>()) + ": "), 0u) << store.err;
  }
}

// Statuses separate two kinds of failure: 1 when the store refuses the pointer, 2 when the request
// does not fit the table or lacks an option. A blank pointer is neither: it prints nothing and
// succeeds.
TEST_F(TableExport, GetReadsWhatARecordsFieldDesignates) {
  struct Case {
    std::string args;
    int status;
    std::string out;  // or what standard error begins with
  } cases[] = {
      {"--record 1 --field NOTE", 0, "A note on ästhetics"},
      {"--record 2 --field note", 0, "1.25\n"},
      {"--record 3 --field NOTE", 0, "{\"x\", 2, .F.}\n"},
      {"--record 7 --field NOTE", 0, ""},
      {"--record 4 --field NOTE", 1, "dbv get: 6207: "},
      {"--record 9 --field NOTE", 2, "dbv get: REFS.dbf: has no record 9 (it has 8)"},
      {"--record 0 --field NOTE", 2, "dbv get: REFS.dbf: has no record 0"},
      {"--record 1 --field YEAR", 2, "dbv get: REFS.dbf: the field YEAR is 4 characters wide"},
      {"--record 1 --field NOPE", 2, "dbv get: REFS.dbf: the table has no field NOPE"},
      {"--record 1", 2, "dbv get: --table needs --record and --field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = dir_.dbv("get NOTES.DBV --table REFS.dbf " + c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // On success the output must match to the byte, which pins that text is written without an
    // added newline while a number or an array ends with one. On failure only the beginning of the
    // message counts.
    if (c.status == 0) {
      EXPECT_EQ(r.out, c.out);
    } else {
      EXPECT_EQ(r.err.find(c.out), 0u) << r.err;
    }
  }
}

// ID N(5), CODE C(6) of codes, ABS_P C(6) of pointers but for the text of
// its third record, YEAR_P C(6) of pointers; the pointers as hex arguments.
constexpr char kWriteMixed[] = R"(perl -MXBase -e '
my $t = XBase->create(name => "MIX.dbf", field_names => ["ID", "CODE", "ABS_P", "YEAR_P"],
  field_types => ["N", "C", "C", "C"], field_lengths => [5, 6, 6, 6], field_decimals => [0, 0, 0, 0])
  or die XBase->errstr;
my @p = map { pack("H*", $_) } @ARGV;
$t->set_record(0, 1, "ABC123", $p[0], $p[1]) or die $t->errstr;
$t->set_record(1, 2, "XYZ789", $p[1], $p[2]) or die $t->errstr;
$t->set_record(2, 3, "      ", "ABC123", $p[4]) or die $t->errstr;
$t->set_record(3, 4, "Q", $p[2], "      ") or die $t->errstr;
$t->close;' )";

// Adds MIX.dbf, whose six-character fields differ in how far they look like pointers: CODE has
// none, ABS_P has one record of other text, YEAR_P has only live pointers and a blank.
class MixedTable : public TableExport {
 protected:
  void SetUp() override {
    TableExport::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be looked at again
    // here; otherwise the Perl command would run without its module and turn the skip into a
    // failure.
    if (IsSkipped()) return;
    std::string command = "cd '" + dir_.dir().path() + "' && " + kWriteMixed;
    // The script receives the six pointers but uses 0, 1, 2 and 4, the live ones, so the sole
    // NOTE-style error this table can give is the text ABC123 in the third ABS_P.
    for (const std::string& p : pointers_) command += " " + p;
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
};

// NOTE alone would be accepted, so the refusal comes from the second --field. Output must stay
// empty: the fields are checked before a record is written, not when the bad one is reached.
TEST_F(TableExport, NamedFieldsAreTheOnlyPointerFields) {
  // A field named must be six characters wide: EXTRA is C(10), YEAR N(4).
  for (const char* named : {"EXTRA", "YEAR", "NOPE"}) {
    Result r = dir_.dbv(std::string("export NOTES.DBV --table REFS.dbf --field NOTE --field ") + named);
    EXPECT_EQ(r.status, 2) << named;
    EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

// Naming a field replaces the search for pointer fields. YEAR_P would be resolved without options,
// as the next test shows, but with only ABS_P named it stays a string.
TEST_F(MixedTable, TakesTheNamedFieldsAndNoOther) {
  Result refused = dir_.dbv("export NOTES.DBV --table MIX.dbf --field ID");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("ID"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("six"), std::string::npos) << refused.err;
  // Named before a six-character field that holds pointers: that field stays text.
  Result r = dir_.dbv("export NOTES.DBV --table MIX.dbf --field ABS_P");
  EXPECT_EQ(r.status, 3) << r.err;  // the text of the third record does not validate
  std::vector<std::string> rows = test_support::lines(r.out);
  ASSERT_EQ(rows.size(), 4u);
  Json first = Json::parse(rows[0]);
  EXPECT_EQ(first["ID"], 1);
  EXPECT_EQ(first["CODE"], "ABC123");
  EXPECT_EQ(first["ABS_P"], "A note on ästhetics");
  EXPECT_TRUE(first["YEAR_P"].is_string()) << rows[0];
  EXPECT_FALSE(first.contains("_errors")) << rows[0];
}

// Without --field the contents decide. YEAR_P is resolved since its records hold live pointers or
// blanks; one other text in ABS_P is enough to leave it as text, which gives a single notice on
// standard error and keeps the status at 0.
TEST_F(MixedTable, ReportsAFieldAlmostAllPointers) {
  Result r = dir_.dbv("export NOTES.DBV --table MIX.dbf");
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> rows = test_support::lines(r.out);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(Json::parse(rows[0])["YEAR_P"], 1.25);
  EXPECT_TRUE(Json::parse(rows[0])["ABS_P"].is_string()) << "left as text, as before";
  // The field, how many records hold other text, the first of them, and how to decide.
  for (const char* said : {"field ABS_P", "other text in 1 record", "record 3", "--field"}) {
    EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
  }
  EXPECT_EQ(r.err.find("CODE"), std::string::npos) << "a field of codes holds no pointer\n" << r.err;
  EXPECT_EQ(test_support::lines(r.err).size(), 1u) << r.err;
}

TEST_F(TableExport, ReadsATableOfAnyNameAndRefusesADamagedOne) {
  std::string table = dir_.dir().read("REFS.dbf");
  dir_.dir().write("refs.table", table);
  // Status 0, not 3: no field is named, and the junk in the last record keeps NOTE from being
  // taken for a pointer field, so there are no pointers to refuse.
  Result any = dir_.dbv("export NOTES.DBV --table refs.table");
  EXPECT_EQ(any.status, 0) << any.err;
  EXPECT_EQ(test_support::lines(any.out).size(), 8u);
  // An empty file, a file that ends inside the 32-byte header of a dBase table, and one that loses
  // its second half. The status must be 1 in these cases, with the name of the table in the
  // message.
  for (std::size_t cut : {std::size_t{0}, std::size_t{20}, table.size() / 2}) {
    dir_.dir().write("CUT.DBF", table.substr(0, cut));
    Result r = dir_.dbv("export NOTES.DBV --table CUT.DBF");
    EXPECT_EQ(r.status, 1) << cut;
    EXPECT_NE(r.err.find("CUT.DBF"), std::string::npos) << cut << r.err;
  }
}

// CODE C(6) holds codes, NOTE C(6) pointers (the first three of the fixture and a blank one).
constexpr char kWriteCodes[] = R"(perl -MXBase -e '
my $t = XBase->create(name => "CODES.dbf", field_names => ["CODE", "NOTE"], field_types => ["C", "C"],
  field_lengths => [6, 6], field_decimals => [0, 0]) or die XBase->errstr;
my @codes = ("ABC123", "      ", "X", "Q-7");
my @notes = ((map { pack("H*", $_) } @ARGV[0 .. 2]), "      ");
$t->set_record($_, $codes[$_], $notes[$_]) or die $t->errstr for 0 .. 3;
$t->close;' )";

// CODE is as wide as a pointer, yet it must come out as text whether NOTE is found by its contents
// or named. The first three pointers are used, so the stale and released ones cannot cause errors
// here.
TEST_F(TableExport, ASixByteFieldOfCodesIsText) {
  std::string command = "cd '" + dir_.dir().path() + "' && " + kWriteCodes;
  for (const std::string& p : pointers_) command += " " + p;
  ASSERT_EQ(std::system(command.c_str()), 0);
  const char* code_texts[] = {"ABC123", "", "X", "Q-7"};
  // Field names match whatever their letter case.
  for (const char* options : {"", "--field note", "--field Note"}) {
    SCOPED_TRACE(options);
    Result r = dir_.dbv(std::string("export NOTES.DBV --table CODES.dbf ") + options);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows = test_support::lines(r.out);
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      Json row = Json::parse(rows[i]);
      // Padding is stripped from character fields: "X" is stored as six characters and read back
      // as one. A blank code is the empty string, whereas the blank pointer checked below is null.
      EXPECT_EQ(row["CODE"], code_texts[i]) << rows[i];
      EXPECT_FALSE(row.contains("_errors")) << rows[i];
    }
    EXPECT_EQ(Json::parse(rows[0])["NOTE"], "A note on ästhetics");
    EXPECT_EQ(Json::parse(rows[1])["NOTE"], 1.25);
    EXPECT_TRUE(Json::parse(rows[3])["NOTE"].is_null());
  }
}

TEST_F(TableExport, ADamagedTableNamesTheRecordNotTheLibrary) {
  std::string table = dir_.dir().read("REFS.dbf");
  // Cut inside the fourth record.
  std::size_t header = static_cast<unsigned char>(table[8]) | static_cast<unsigned char>(table[9]) << 8;
  // Bytes 8 and 9 of a dBase header hold the header length, 10 and 11 the record length, low byte
  // first. The casts keep bytes above 127 from turning negative. A record here takes 50 bytes, the
  // deletion mark plus 20 + 6 + 4 + 1 + 8 + 10, so the cut lands 155 bytes after the header, five
  // into record 4.
  std::size_t record = static_cast<unsigned char>(table[10]) | static_cast<unsigned char>(table[11]) << 8;
  dir_.dir().write("CUT.DBF", table.substr(0, header + 3 * record + 5));
  Result r = dir_.dbv("export NOTES.DBV --table CUT.DBF");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err.find("fread"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("CUT.DBF: record 4 cannot be read"), std::string::npos) << r.err;
}

// A table with a memo field BODY, in a dBase III .DBT or a FoxPro .FPT memo
// file; $ARGV[0] names the table, $ARGV[1] its version byte. The third memo
// holds CHR(128) and spans blocks; the second record has none.
constexpr char kWriteMemos[] = R"(perl -MXBase -e '
my ($name, $version, $memo) = @ARGV;
my $t = XBase->create(name => $name, version => hex($version), memofile => $memo,
  field_names => ["TITLE", "BODY"], field_types => ["C", "M"], field_lengths => [10, 10],
  field_decimals => [0, 0]) or die XBase->errstr;
$t->set_record(0, "short", "A memo of one line") or die $t->errstr;
$t->set_record(1, "none", "") or die $t->errstr;
$t->set_record(2, "long", "\x80" . ("memo text " x 120)) or die $t->errstr;
$t->close;' )";

// Runs the same steps on both memo formats. The order matters within a round: the files are
// changed in place, first the code page byte, then the memo file cut, then removed, so later steps
// see the earlier changes.
TEST_F(TableExport, ReadsMemoFieldsOfBothMemoFiles) {
  struct Case {
    const char* table;
    const char* version;
    const char* memo;
  };
  for (const Case& c : {Case{"DB3.dbf", "83", "DB3.dbt"}, Case{"FOX.dbf", "F5", "FOX.fpt"}}) {
    SCOPED_TRACE(c.memo);
    std::string command =
        "cd '" + dir_.dir().path() + "' && " + kWriteMemos + " " + c.table + " " + c.version + " " + c.memo;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string long_text;
    // Must repeat what the Perl script writes, "memo text " 120 times. With the leading byte the
    // memo is 1201 bytes long.
    for (int i = 0; i < 120; ++i) long_text += "memo text ";
    Result r = dir_.dbv(std::string("export NOTES.DBV --table ") + c.table);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows = test_support::lines(r.out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Json::parse(rows[0])["BODY"], "A memo of one line");
    EXPECT_TRUE(Json::parse(rows[1])["BODY"].is_null());
    EXPECT_EQ(Json::parse(rows[2])["BODY"], "Ç" + long_text) << "code page 437 by default";
    // The table's language-driver byte names its code page (3: Windows 1252); --codepage still wins.
    std::string table = dir_.dir().read(c.table);
    // The leading byte 0x80 tells the code pages apart: it is Ç in 437 and 850 but € in Windows
    // 1252. That is why the run with --codepage 850 expects Ç again although the table now says
    // 1252.
    table[29] = 3;
    dir_.dir().write(c.table, table);
    Result ansi = dir_.dbv(std::string("export NOTES.DBV --table ") + c.table);
    EXPECT_EQ(Json::parse(test_support::lines(ansi.out).at(2))["BODY"], "€" + long_text);
    Result told = dir_.dbv(std::string("export --codepage 850 NOTES.DBV --table ") + c.table);
    EXPECT_EQ(Json::parse(test_support::lines(told.out).at(2))["BODY"], "Ç" + long_text);
    // A memo file cut short: the memo that is gone is an error of its record, the others come out.
    std::string memo = dir_.dir().read(c.memo);
    // The long memo of 1201 bytes cannot fit in the 1024 that remain, wherever it starts, while
    // the short first memo still can. Damage to one memo gives status 3 and an entry in _errors; a
    // memo file that is gone altogether, tested further down, stops the export with status 1.
    dir_.dir().write(c.memo, memo.substr(0, 1024));
    Result cut = dir_.dbv(std::string("export NOTES.DBV --table ") + c.table);
    EXPECT_EQ(cut.status, 3) << cut.err;
    rows = test_support::lines(cut.out);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Json::parse(rows[0])["BODY"], "A memo of one line");
    EXPECT_TRUE(Json::parse(rows[2])["BODY"].is_null()) << rows[2];
    EXPECT_EQ(Json::parse(rows[2])["_errors"][0]["field"], "BODY") << rows[2];
    std::remove(dir_.dir().file(c.memo).c_str());
    Result missing = dir_.dbv(std::string("export NOTES.DBV --table ") + c.table);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("memo file"), std::string::npos) << missing.err;
  }
}

TEST_F(TableExport, ExportsOnlyTheFieldsAndRecordsAsked) {
  // Eight records less the deleted one leave seven. The status is still 3, because the stale and
  // released pointers of records 4 and 6 are among those exported.
  std::vector<Json> got = records("--field NOTE --fields year,NOTE --skip-deleted", 3);
  ASSERT_EQ(got.size(), 7u) << "the deleted eighth record is left out";
  std::vector<std::string> members;
  Result raw = dir_.dbv("export NOTES.DBV --table REFS.dbf --field NOTE --fields year,NOTE");
  // The plain json type sorts its keys, so member order can only be seen through ordered_json.
  // YEAR before NOTE shows that the --fields list sets the order, as the table has them the other
  // way round; the lower-case year comes out under the table's own spelling.
  const nlohmann::ordered_json first = nlohmann::ordered_json::parse(test_support::lines(raw.out).at(0));
  for (auto it = first.begin(); it != first.end(); ++it) members.push_back(it.key());
  EXPECT_EQ(members, (std::vector<std::string>{"_record", "_deleted", "YEAR", "NOTE"})) << got[0].dump();
  EXPECT_EQ(got[1]["NOTE"], 1.25);
  EXPECT_EQ(got[6]["_record"], 7);
  // Leaving the damaged field out leaves its errors out too.
  EXPECT_EQ(records("--fields TITLE").size(), 8u);
  // A field list with one unknown name is refused as a whole, even though TITLE exists.
  Result r = dir_.dbv("export NOTES.DBV --table REFS.dbf --fields TITLE,NOPE");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the table has no field NOPE"), std::string::npos) << r.err;
}

// With the memo file renamed, the default lookup fails, --memo points to it under its new name,
// and --no-memo does without it: BODY is then null with no entry in _errors, since leaving memos
// out is a choice and not damage.
TEST_F(TableExport, ReadsAMemoFileOfAnotherNameOrNone) {
  std::string command = "cd '" + dir_.dir().path() + "' && " + kWriteMemos + " DB3.dbf 83 DB3.dbt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_EQ(std::rename(dir_.dir().file("DB3.dbt").c_str(), dir_.dir().file("OTHER.MEM").c_str()), 0);
  EXPECT_EQ(dir_.dbv("export NOTES.DBV --table DB3.dbf").status, 1) << "no memo file of its name";
  Result named = dir_.dbv("export NOTES.DBV --table DB3.dbf --memo OTHER.MEM");
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(Json::parse(test_support::lines(named.out).at(0))["BODY"], "A memo of one line");
  Result none = dir_.dbv("export NOTES.DBV --table DB3.dbf --no-memo");
  ASSERT_EQ(none.status, 0) << none.err;
  std::vector<std::string> rows = test_support::lines(none.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(Json::parse(rows[0])["BODY"].is_null());
  EXPECT_EQ(Json::parse(rows[0])["TITLE"], "short");
  EXPECT_FALSE(Json::parse(rows[0]).contains("_errors"));
  EXPECT_EQ(dir_.dbv("export NOTES.DBV --table DB3.dbf --memo NOWHERE.DBT").status, 1);
}

#ifdef DBV_HAVE_SQLITE
// Refused pointers do not keep the database from being written: the status is 3 as for JSON, yet
// the eight rows are there, the bad ones with a NULL value and a filled _errors column.
TEST_F(TableExport, WritesTheSameIntoSqlite) {
  Result r = dir_.dbv("export NOTES.DBV --table REFS.dbf --field NOTE --sqlite out.db");
  ASSERT_EQ(r.status, 3) << r.err;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.dir().file("out.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT TITLE, NOTE, _errors FROM REFS ORDER BY _record", -1, &q, nullptr),
            SQLITE_OK);
  std::vector<std::string> rows;
  while (sqlite3_step(q) == SQLITE_ROW) {
    auto text = [&](int c) {
      // SQLite returns a null pointer for an SQL NULL, which must not reach the std::string
      // constructor. The text belongs to the statement and lasts only until the next step, so it
      // is copied at once.
      const unsigned char* t = sqlite3_column_text(q, c);
      return t ? std::string(reinterpret_cast<const char*>(t)) : "NULL";
    };
    rows.push_back(text(0) + "|" + text(1) + "|" + (text(2) == "NULL" ? "" : "errors"));
  }
  sqlite3_finalize(q);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0], "text|A note on ästhetics|");
  EXPECT_EQ(rows[3], "stale|NULL|errors");
  // Returns the first column of the first row as text, or an empty string when there is no row or
  // the value is NULL. The copy into `got` has to come before the finalize, which frees SQLite's
  // buffer.
  auto one = [&](const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
    std::string got = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0)
                          ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0))
                          : "";
    sqlite3_finalize(s);
    return got;
  };
  // Declared types with the fields' widths and decimals, the record number as
  // the key, and the pointers kept beside their values, indexed.
  EXPECT_EQ(one("SELECT sql FROM sqlite_master WHERE name = 'REFS'"),
            "CREATE TABLE \"REFS\" (\"_record\" INTEGER PRIMARY KEY, \"_deleted\" BOOLEAN, \"TITLE\" CHAR(20), "
            "\"NOTE\", \"NOTE_ptr\" TEXT, \"YEAR\" NUMERIC(4,0), \"OK\" BOOLEAN, \"WHEN\" DATE, \"EXTRA\" CHAR(10), "
            "\"_errors\" TEXT)");
  // The pieces are joined without a blank before the last one: "integer", a space, the value 1,
  // then "text" give "integer 1text". Record 2 has index 1 in the Perl loop, so its OK is 1 % 2.
  EXPECT_EQ(one("SELECT typeof(OK) || ' ' || OK || typeof(\"WHEN\") FROM REFS WHERE _record = 2"), "integer 1text");
  EXPECT_EQ(one("SELECT sql FROM sqlite_master WHERE type = 'index'"),
            "CREATE INDEX \"REFS_NOTE_ptr\" ON \"REFS\" (\"NOTE_ptr\")");
  EXPECT_EQ(one("SELECT NOTE_ptr FROM REFS WHERE _record = 1"), pointers_[0]);
  EXPECT_EQ(one("SELECT NOTE_ptr IS NULL FROM REFS WHERE _record = 7"), "1") << "a blank pointer";
  EXPECT_EQ(one("SELECT typeof(YEAR) || ' ' || YEAR FROM REFS WHERE _record = 2"), "integer 1991");
  sqlite3_close(db);
  db = nullptr;
}

// With --salvage the same refused pointers leave the status at 0; they still show up as NULL with
// _errors filled. Unlike the table written by --sqlite, this one declares NOTE as TEXT and has no
// NOTE_ptr column.
TEST_F(TableExport, WritesSqlThatSqliteRuns) {
  Result r = dir_.dbv("export NOTES.DBV --table REFS.dbf --field NOTE --format sql --salvage");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = test_support::lines(r.out);
  // BEGIN and CREATE TABLE, one INSERT for each of the eight records, and COMMIT. Counting lines
  // works because no value in this table contains a line break.
  ASSERT_EQ(lines.size(), 2u + 8u + 1u);
  EXPECT_EQ(lines[0], "BEGIN;");
  EXPECT_EQ(
      lines[1],
      "CREATE TABLE \"REFS\" (\"_record\" INTEGER PRIMARY KEY, \"_deleted\" BOOLEAN, \"TITLE\" CHAR(20), "
      "\"NOTE\" TEXT, \"YEAR\" NUMERIC(4,0), \"OK\" BOOLEAN, \"WHEN\" DATE, \"EXTRA\" CHAR(10), \"_errors\" TEXT);");
  // The comparison stops before EXTRA, which in the first record holds the raw bytes of a pointer
  // and so has no fixed text to expect.
  EXPECT_EQ(lines[2].find("INSERT INTO \"REFS\" VALUES (1, FALSE, 'text', 'A note on ästhetics', 1990, FALSE, "
                          "'2024-01-01', "),
            0u)
      << lines[2];
  EXPECT_EQ(lines.back(), "COMMIT;");
  // The quote of a title is doubled, values of any type go into the TEXT column as their text.
  dir_.dir().write("refs.sql", r.out);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir_.dir().file("refs.db").c_str(), &db), SQLITE_OK);
  // Running the whole output in an empty database proves the quoting and the syntax, which
  // comparing strings alone would not.
  ASSERT_EQ(sqlite3_exec(db, r.out.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  std::vector<std::string> rows;
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db, "SELECT _record, NOTE, typeof(YEAR), OK, \"WHEN\", _errors IS NULL FROM REFS ORDER BY 1",
                         -1, &q, nullptr),
      SQLITE_OK);
  while (sqlite3_step(q) == SQLITE_ROW) {
    std::string row;
    // The bound must equal the number of columns in the SELECT above. Row 4 then reads
    // "4|NULL|integer|1|2024-01-04|0": the final 0 is the result of _errors IS NULL, so 0 marks a
    // record with errors and 1 one without.
    for (int c = 0; c < 6; ++c) {
      const unsigned char* t = sqlite3_column_text(q, c);
      row += (c ? "|" : "") + (t ? std::string(reinterpret_cast<const char*>(t)) : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0], "1|A note on ästhetics|integer|0|2024-01-01|1");
  EXPECT_EQ(rows[1], "2|1.25|integer|1|2024-01-02|1");
  EXPECT_EQ(rows[2], "3|[\"x\",2,false]|integer|0|2024-01-03|1");
  EXPECT_EQ(rows[3], "4|NULL|integer|1|2024-01-04|0");
}
#endif

}  // namespace
}  // namespace dbv::cli
