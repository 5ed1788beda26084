// dbv import on what dbv export wrote: the values come back into a new file
// reading as they did, of every type and in the table's code page, and a
// table's pointers follow them, in place with a backup or into a new table.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/run_dbv.h"
#include "store/state/bytes.h"
#include "store/values/value_testing.h"

namespace dbv::cli {
namespace {

using test_support::DbvDir;
using test_support::Result;
using Json = nlohmann::json;

// One value of each kind the store writes, and a broken number block.
constexpr char kEveryType[] = R"(V_JOURNAL(.F.)
V_USE("ALL")
? HEX(V_REP("A note on " + CHR(132) + "sthetics", SPACE(6)))
? HEX(V_REP(1.25, SPACE(6)))
? HEX(V_REP(1987, SPACE(6)))
? HEX(V_REP({"x", 2, .F., 0.5}, SPACE(6)))
? HEX(V_REP(0d20240105, SPACE(6)))
? HEX(V_REP(.T., SPACE(6)))
? HEX(V_REP("raw" + CHR(0) + CHR(255), SPACE(6), , "B"))
? HEX(V_REP("yy", SPACE(6), , "Y"))
? HEX(V_REP("zz", SPACE(6), , CHR(156)))
? HEX(V_REP("whole", SPACE(6), , "F"))
? HEX(V_REP("abc", SPACE(6), , "N"))
? HEX(V_REP(REPLICATE("long ", 13000), SPACE(6)))
V_CLOSEALL()
)";

// The rows of export without what only says where a value lay.
std::vector<Json> values_of(const std::string& jsonl) {
  // What is left of the rows is compared in the order of the export. erase does nothing for a key
  // the row lacks.
  std::vector<Json> out;
  for (const std::string& line : test_support::lines(jsonl)) {
    Json row = Json::parse(line);
    for (const char* where : {"pointer", "offset", "counter"}) row.erase(where);
    out.push_back(row);
  }
  return out;
}

TEST(Import, EveryTypeReadsBackTheSame) {
  DbvDir dir;
  std::vector<std::string> pointers = test_support::lines(dir.script(kEveryType));
  ASSERT_EQ(pointers.size(), 12u) << dir.script_err();
  // An export that meets values it cannot read exits 3 unless it salvages, and this file holds a
  // broken number block.
  Result before = dir.dbv("export ALL.DBV --salvage");
  ASSERT_EQ(before.status, 0) << before.err;
  dir.dir().write("all.jsonl", before.out);
  Result r = dir.dbv("import NEW.DBV all.jsonl");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("12 values from 12 rows"), std::string::npos) << r.out;
  EXPECT_EQ(dir.dbv("check NEW.DBV").out, "ok\n");
  Result after = dir.dbv("export NEW.DBV --salvage");
  EXPECT_EQ(values_of(after.out), values_of(before.out));
  // The store reads each value as it read the old one, raw types refused alike.
  std::vector<std::string> fresh;
  for (const std::string& line : test_support::lines(after.out)) fresh.push_back(Json::parse(line)["pointer"]);
  ASSERT_EQ(fresh.size(), pointers.size());
  // pointers come from the script in the order of storing, fresh from the export of the new file,
  // so index i means the same value only while both follow that order. Code page none compares the
  // stored bytes, and the status is compared too, since some values may be refused in both files.
  for (std::size_t i = 0; i < pointers.size(); ++i) {
    SCOPED_TRACE(i);
    Result was = dir.dbv("get --codepage none ALL.DBV " + pointers[i]);
    Result is = dir.dbv("get --codepage none NEW.DBV " + fresh[i]);
    EXPECT_EQ(is.status, was.status);
    EXPECT_EQ(is.out, was.out);
  }
  // Rows from standard input do the same.
  Result piped = dir.dbv("import PIPED.DBV", before.out);
  EXPECT_EQ(piped.status, 0) << piped.out;
  EXPECT_EQ(values_of(dir.dbv("export PIPED.DBV --salvage").out), values_of(before.out));
}

TEST(Import, RefusesARowItCannotStoreAsItWas) {
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "rows.jsonl:2: not a JSON object"},
      {R"({"type":16,"letter":"P","hex":"0000000000"})", "rows.jsonl:2: an addressed record (type 16)"},
      {R"({"type":6,"letter":"F","value":"Slots"})", "rows.jsonl:2: a value of type 6 that begins with S"},
      {R"({"type":21,"letter":"U","hex":"414243"})", "rows.jsonl:2: the store refused it (6301: "},
      {R"({"type":4,"letter":"D","value":"2024-13"})", "rows.jsonl:2: a value of type 4 is a date"},
      {R"({"type":3,"letter":"C","value":"€"})", "rows.jsonl:2: the text holds a character the code page lacks"},
      {R"({"pointer":"D4848080DEE0","type":3,"value":"again"})", "rows.jsonl:2: the pointer D4848080DEE0 comes twice"},
  };
  for (const auto& [line, says] : cases) {
    SCOPED_TRACE(line);
    DbvDir dir;
    dir.dir().write("rows.jsonl",
                    std::string(R"({"pointer":"D4848080DEE0","type":3,"value":"first"})") + "\n" + line + "\n");
    Result r = dir.dbv("import NEW.DBV rows.jsonl");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("result:    not imported: " + says), std::string::npos) << r.out;
    // Neither the new file nor the work file may be left behind, although the first row was good.
    EXPECT_FALSE(std::filesystem::exists(dir.dir().path() + "/NEW.DBV"));
    EXPECT_FALSE(std::filesystem::exists(dir.dir().path() + "/NEW.DBV.import.work"));
  }
}

// BOOKS: TITLE C(20), NOTE C(6) and DESCR C(6) of pointers, YEAR N(4); the
// fourth record deleted; the language-driver byte from the first argument,
// the pointers as hex arguments behind it.
constexpr char kWriteBooks[] = R"(perl -MXBase -e '
my $driver = shift @ARGV;
my @p = map { pack("H*", $_) } @ARGV;
my $t = XBase->create(name => "BOOKS.dbf", field_names => ["TITLE", "NOTE", "YEAR", "DESCR"],
  field_types => ["C", "C", "N", "C"], field_lengths => [20, 6, 4, 6], field_decimals => [0, 0, 0, 0])
  or die XBase->errstr;
$t->set_record(0, pack("H*", "5469746C65A5E9"), $p[0], 1990, $p[1]) or die $t->errstr;
$t->set_record(1, "Second", $p[2], 1991, "      ") or die $t->errstr;
$t->set_record(2, "Third", $p[3], 1992, $p[4]) or die $t->errstr;
$t->set_record(3, "Gone", $p[5], 1993, "      ") or die $t->errstr;
$t->delete_record(3);
$t->close;
open(my $f, "+<", "BOOKS.dbf") or die; binmode $f; seek($f, 29, 0); print $f chr($driver); close $f;' )";

// Bytes that are letters in code page 852 and in 1252 (0x81 is no character of 1252).
constexpr char kBookValues[] = R"(V_JOURNAL(.F.)
V_USE("NOTES")
? HEX(V_REP("Pozn" + CHR(160) + "mka " + CHR(165) + CHR(159) + CHR(233) + CHR(129), SPACE(6)))
? HEX(V_REP({"a", CHR(165) + CHR(233), 7}, SPACE(6)))
? HEX(V_REP(12.5, SPACE(6)))
? HEX(V_REP(0d19920101, SPACE(6)))
? HEX(V_REP(.F., SPACE(6)))
? HEX(V_REP("deleted, kept for a recall", SPACE(6)))
? HEX(V_REP("no table designates it", SPACE(6)))
V_CLOSEALL()
)";

constexpr std::size_t kNoteField = 21;  // behind the deletion flag and TITLE

// Takes the header and record lengths from bytes 8 and 10 of the dBase header. record counts from
// 0 here, unlike --record: with a header of 161 bytes and records of 37, the NOTE of record 2 lies
// at 161 + 2 * 37 + 21 = 256.
std::string field_of(const std::string& table, std::uint32_t record, std::size_t field) {
  auto bytes = reinterpret_cast<const std::uint8_t*>(table.data());
  return table.substr(store::load_u16(bytes + 8) + record * store::load_u16(bytes + 10) + field, 6);
}

// The two must name the same code page: driver goes into the table, where export and import
// --table find it, and name is given to the export made without a table.
struct CodePage {
  const char* name;
  int driver;  // the language-driver byte that names it
};

// Each test gets its own directory with NOTES.DBV, BOOKS.dbf and two exports: rows.jsonl, one row
// for each record of the table, and values.jsonl, one row for each stored value with its pointer.
// books_ and rows_ keep the state before an import, for comparison after it.
class ImportTable : public ::testing::TestWithParam<CodePage> {
 protected:
  void SetUp() override {
    if (std::system("perl -MXBase -e 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "Perl's XBase module is not installed";
    pointers_ = test_support::lines(dir_.script(kBookValues));
    ASSERT_EQ(pointers_.size(), 7u) << dir_.script_err();
    std::string command = "cd '" + dir_.dir().path() + "' && " + kWriteBooks + std::to_string(GetParam().driver);
    // The driver byte and then the pointers follow the Perl script as arguments. Six of the seven
    // land in the table, as NOTE or DESCR; the last is passed but not used, which leaves one value
    // no record designates.
    for (const std::string& p : pointers_) command += " " + p;
    ASSERT_EQ(std::system(command.c_str()), 0);
    books_ = dir_.dir().read("BOOKS.dbf");
    Result rows = dir_.dbv("export NOTES.DBV --table BOOKS.dbf");
    ASSERT_EQ(rows.status, 0) << rows.err;
    rows_ = rows.out;
    dir_.dir().write("rows.jsonl", rows_);
    Result values = dir_.dbv(std::string("export NOTES.DBV --codepage ") + GetParam().name);
    ASSERT_EQ(values.status, 0) << values.err;
    dir_.dir().write("values.jsonl", values.out);
  }
  // The bytes the store gives for record `record`'s NOTE in a file and table.
  std::string note(const std::string& dbv, const std::string& table, std::uint32_t record) {
    // The pointer is fetched from the table as it now stands, so the result shows whether a
    // rewritten pointer leads to the same bytes.
    std::string six = field_of(dir_.dir().read(table), record, kNoteField);
    return dir_.dbv("get --codepage none " + dbv + " " + dbv::testing::Hex(six)).out;
  }
  DbvDir dir_;
  std::vector<std::string> pointers_;
  std::string books_, rows_;
};

TEST_P(ImportTable, RowsOfTheTableComeBackInPlaceWithANumberedBackup) {
  // With BOOKS.dbf.bak taken, the backup has to go to another name and leave the earlier file
  // alone.
  dir_.dir().write("BOOKS.dbf.bak", "an earlier backup");
  // CHR(165) is ą in code page 852 and ¥ in 1252, CHR(233) is Ú and é, so the letter found tells
  // that the table's own page was used.
  ASSERT_NE(rows_.find(GetParam().driver == 0x64 ? "ą" : "é"), std::string::npos) << rows_;
  Result r = dir_.dbv("import NEW.DBV rows.jsonl --table BOOKS.dbf");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("BOOKS.dbf.bak.1"), std::string::npos) << r.out;
  EXPECT_EQ(dir_.dir().read("BOOKS.dbf.bak"), "an earlier backup");
  EXPECT_EQ(dir_.dir().read("BOOKS.dbf.bak.1"), books_);
  // Only what the table designates: the unreferenced value stays behind.
  EXPECT_NE(r.out.find("6 values from 4 records"), std::string::npos) << r.out;
  // The six values are a NOTE in all four records, the deleted one included, and a DESCR in two of
  // them. Exporting through the rewritten pointers must give the same rows again.
  Result again = dir_.dbv("export NEW.DBV --table BOOKS.dbf");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, rows_);
  // The old table is now the backup, so the old value is looked up through it. The raw bytes are
  // compared because one of them, 0x81, is no character of 1252 and still has to survive.
  EXPECT_EQ(note("NEW.DBV", "BOOKS.dbf", 0), note("NOTES.DBV", "BOOKS.dbf.bak.1", 0));
  EXPECT_EQ(dir_.dbv("check NEW.DBV").out, "ok\n");
}

TEST_P(ImportTable, ValuesFollowTheirPointersIntoANewTable) {
  // Without --codepage the import takes the table's page, which has to agree with the one
  // values.jsonl was exported in. Rows are matched to fields by the old pointer they carry.
  Result r = dir_.dbv("import NEW.DBV values.jsonl --table BOOKS.dbf --output NEW.dbf");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(dir_.dir().read("BOOKS.dbf"), books_);
  EXPECT_EQ(dir_.dbv("export NEW.DBV --table NEW.dbf").out, rows_);
  // All seven values are stored here, the one no record designates too, since values.jsonl is not
  // limited to the table.
  EXPECT_EQ(values_of(dir_.dbv(std::string("export NEW.DBV --codepage ") + GetParam().name).out),
            values_of(dir_.dir().read("values.jsonl")));
  EXPECT_EQ(note("NEW.DBV", "NEW.dbf", 0), note("NOTES.DBV", "BOOKS.dbf", 0));
}

// The test names end in cpCP852 and cp1252. Tests defined below this line are instantiated as
// well, as GoogleTest pairs them at start-up.
INSTANTIATE_TEST_SUITE_P(CodePages, ImportTable, ::testing::Values(CodePage{"CP852", 0x64}, CodePage{"1252", 0x57}),
                         [](const auto& info) { return std::string("cp") + info.param.name; });

TEST_P(ImportTable, RefusesToLoseAValueUnlessForced) {
  // The rows without the value record 3's NOTE designates.
  std::string values = dir_.dir().read("values.jsonl");
  std::string kept;
  // Export prints pointers as the same hexadecimal digits as the script, so a text search finds
  // the row to leave out.
  for (const std::string& line : test_support::lines(values)) {
    if (line.find(pointers_[3]) == std::string::npos) kept += line + "\n";
  }
  dir_.dir().write("some.jsonl", kept);
  Result r = dir_.dbv("import NEW.DBV some.jsonl --table BOOKS.dbf");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("record 3 field NOTE: no row holds the value of " + pointers_[3]), std::string::npos) << r.out;
  EXPECT_EQ(dir_.dir().read("BOOKS.dbf"), books_);
  EXPECT_FALSE(std::filesystem::exists(dir_.dir().path() + "/NEW.DBV")) << "nothing is written";
  Result forced = dir_.dbv("import NEW.DBV some.jsonl --table BOOKS.dbf --force");
  ASSERT_EQ(forced.status, 0) << forced.out;
  // Record 3 of the message is index 2 here. --force blanks the field with six spaces.
  EXPECT_EQ(field_of(dir_.dir().read("BOOKS.dbf"), 2, kNoteField), "      ");
}

TEST_P(ImportTable, RefusesARecordsValueItCannotStoreAsItWas) {
  const std::pair<Json, std::string> cases[] = {
      // Bytes V_REP takes for a record in host memory, and for a slot table.
      {Json{{"type", 16}, {"hex", "C36B" + std::string(124, '0')}}, "raw.jsonl:1: NOTE: an addressed record (type 16)"},
      {Json{{"type", 6}, {"hex", "53" + std::string(114, '0')}},
       "raw.jsonl:1: NOTE: a value of type 6 that begins with S"},
      {Json{{"type", 256 + 3}, {"hex", "414243"}}, "raw.jsonl:1: NOTE: \"type\" is no type code"},
  };
  for (const auto& [note, says] : cases) {
    SCOPED_TRACE(says);
    const std::string made = "N" + std::to_string(&note - &cases[0].first) + ".DBV";
    std::vector<std::string> lines = test_support::lines(rows_);
    Json first = Json::parse(lines.at(0));
    first["NOTE"] = note;
    lines[0] = first.dump();
    std::string rows;
    for (const std::string& line : lines) rows += line + "\n";
    dir_.dir().write("raw.jsonl", rows);
    Result r = dir_.dbv("import " + made + " raw.jsonl --table BOOKS.dbf");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("result:    not imported: " + says), std::string::npos) << r.out;
    EXPECT_EQ(dir_.dir().read("BOOKS.dbf"), books_);
    EXPECT_FALSE(std::filesystem::exists(dir_.dir().path() + "/" + made));
  }
}

TEST_P(ImportTable, NeverWritesOverAnInput) {
  // An output that is also an input exits 2 before import_rows is called; a FILE that already
  // exists is refused by the import itself and exits 1. ./BOOKS.dbf shows that the comparison goes
  // by file and not by spelling. rows.jsonl is laid out by record and needs its table, and TITLE
  // is 20 characters wide where a pointer needs six.
  struct Case {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"import NOTES.DBV values.jsonl", 1, "NOTES.DBV: exists"},
      {"import values.jsonl values.jsonl", 2, "the output values.jsonl is the input values.jsonl"},
      {"import NEW.DBV values.jsonl --table BOOKS.dbf --output BOOKS.dbf", 2, "the output BOOKS.dbf is the input"},
      {"import NEW.DBV values.jsonl --table BOOKS.dbf --output ./BOOKS.dbf", 2, "under another name"},
      {"import NEW.DBV rows.jsonl", 2, "give the table with --table"},
      {"import NEW.DBV values.jsonl --table BOOKS.dbf --field TITLE", 2, "TITLE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = dir_.dbv(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    EXPECT_EQ(dir_.dir().read("BOOKS.dbf"), books_);
    EXPECT_FALSE(std::filesystem::exists(dir_.dir().path() + "/NEW.DBV"));
  }
}

// M: NOTE C(6) holding the pointer, BODY M in M.dbt.
constexpr char kWriteMemoTable[] = R"(perl -MXBase -e '
my $t = XBase->create(name => "M.dbf", memofile => "M.dbt", field_names => ["NOTE", "BODY"],
  field_types => ["C", "M"], field_lengths => [6, 10], field_decimals => [0, 0]) or die XBase->errstr;
$t->set_record(0, pack("H*", $ARGV[0]), "a memo") or die $t->errstr;
$t->close;' )";

TEST(Import, ANewTableTakesItsMemoFileAlong) {
  if (std::system("perl -MXBase -e 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "Perl's XBase module is not installed";
  DbvDir dir;
  std::vector<std::string> pointers =
      test_support::lines(dir.script("V_USE(\"NOTES\")\n? HEX(V_REP(\"a note\", SPACE(6)))\n"));
  ASSERT_EQ(pointers.size(), 1u) << dir.script_err();
  ASSERT_EQ(
      std::system(("cd '" + dir.dir().path() + "' && mkdir sub out && " + kWriteMemoTable + " " + pointers[0]).c_str()),
      0);
  dir.dir().write("values.jsonl", dir.dbv("export NOTES.DBV").out);
  Result imported = dir.dbv("import NEW.DBV values.jsonl --table M.dbf --output sub/N.dbf");
  ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
  // pack --output takes the memo file along the same way.
  Result packed = dir.dbv("pack NOTES.DBV --table M.dbf --output out/NOTES.DBV");
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  EXPECT_NE(packed.out.find("out/M.dbt"), std::string::npos) << packed.out;
  // Import was given a new name and the memo file follows it, N.dbt beside N.dbf; pack was given a
  // new directory and keeps the name M.
  const std::pair<std::string, std::string> copies[] = {{"NEW.DBV", "sub/N"}, {"out/NOTES.DBV", "out/M"}};
  for (const auto& [file, table] : copies) {
    SCOPED_TRACE(table);
    EXPECT_EQ(dir.dir().read(table + ".dbt"), dir.dir().read("M.dbt"));
    Result r = dir.dbv("export " + file + " --table " + table + ".dbf");
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole output parses as one object because M.dbf has a single record. BODY reads back
    // only if the memo file is found beside the new table.
    Json row = Json::parse(r.out);
    EXPECT_EQ(row["NOTE"], "a note");
    EXPECT_EQ(row["BODY"], "a memo");
  }
}

}  // namespace
}  // namespace dbv::cli
