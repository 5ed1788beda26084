// dbv export gives back every value stored through dbv run, exactly.
#include <gtest/gtest.h>

#include <map>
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

// Each stored value, as the script writes it and as JSON must give it back.
struct Stored {
  const char* expression;
  const char* json;  // the expected "value", or, when it starts with '#', the "hex"
  int type;
};

// Order matters: the tests use one index for this table and for pointers_, and the SQLite test
// relies on entry 4 being 1.5 and entry 10 being .T. An empty json string stands for the 65535
// z's, which the test builds itself.
const Stored kValues[] = {
    {"\"Hello, value store\"", R"("Hello, value store")", 3},
    {"CHR(130) + \"t\" + CHR(130)", R"("été")", 3},
    {"CHR(0) + \"a\" + CHR(255)", "\"\\u0000a\\u00a0\"", 3},
    {"REPLICATE(\"z\", 65535)", "", 3},
    {"1.5", "1.5", 14},
    {"-3", "-3.0", 14},
    {"0.000001", "1e-06", 14},
    {"0.1", "0.1", 14},
    {"0d20261222", R"("2026-12-22")", 4},
    {"0d00000000", R"("")", 4},
    {".T.", "true", 12},
    {".F.", "false", 12},
    {"{7, -129, 65536, 1.5, \"text\", .T., 0d20240229, {1, 2}, NIL, 0d00000000}",
     R"([7, -129, 65536, 1.5, "text", true, "2024-02-29", null, null, ""])", 7},
    {"{}", "[]", 7},
};

// Prints one pointer for each value that stays live: the 14 table entries, then the raw bytes, the
// slot table, the record and the replacement "second". The pointers returned for "first" and
// "released" go into variables and are not printed.
std::string script() {
  std::string s = "V_JOURNAL(.F.)\nV_USE(\"VALUES\")\n";
  for (const Stored& v : kValues) s += "? HEX(V_REP(" + std::string(v.expression) + ", SPACE(6)))\n";
  // Raw bytes, a replaced and a released value.
  s += "? HEX(V_REP(\"raw\", SPACE(6), , \"B\"))\n";
  // A slot table with no slots and an addressed record with nothing attached.
  s += "? HEX(V_REP(\"S\" + SPACE(49) + I2BIN(0) + CHR(0) + CHR(0), SPACE(6), , \"F\"))\n";
  s += "rec := MEMALLOC(64)\nMEMWRITE(rec, CHR(195) + \"k\")\n? HEX(V_REP(rec, SPACE(6), , \"P\"))\n";
  s += "old := V_REP(\"first\", SPACE(6))\n? HEX(V_REP(\"second\", old))\n";
  s += "gone := V_REP(\"released\", SPACE(6))\nV_DELETE(gone)\n";
  return s + "V_CLOSEALL()\n";
}

class ExportCommand : public test_support::SharedDbvDir<ExportCommand> {
 public:
  static std::string setup_script() { return script(); }

 protected:
  // Runs an export that must succeed and indexes its JSON lines by pointer. Two lines with the
  // same pointer would collapse into the later one, so the size of the map counts distinct
  // pointers.
  static std::map<std::string, Json> rows(const std::string& args) {
    Result r = dir_->dbv("export " + args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, Json> by_pointer;
    for (const std::string& line : test_support::lines(r.out)) {
      Json row = Json::parse(line);
      by_pointer[row["pointer"]] = row;
    }
    return by_pointer;
  }
};

TEST_F(ExportCommand, GivesBackEveryStoredValueExactly) {
  const std::size_t n = std::size(kValues);
  ASSERT_EQ(pointers_->size(), n + 4) << dir_->script_err();
  std::map<std::string, Json> got = rows("VALUES.DBV");
  EXPECT_EQ(got.size(), n + 4) << "the replaced and the released values are not live";
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(kValues[i].expression);
    // operator[] inserts a null value for a pointer that was not exported, which the next check
    // turns into a clear failure.
    const Json& row = got[(*pointers_)[i]];
    ASSERT_FALSE(row.is_null());
    EXPECT_EQ(row["type"], kValues[i].type);
    // Type 3 gives 67, the letter C; type 14 gives 78, the letter N.
    EXPECT_EQ(row["letter"], std::string(1, static_cast<char>(kValues[i].type + 64)));
    Json want = *kValues[i].json ? Json::parse(kValues[i].json) : Json(std::string(65535, 'z'));
    EXPECT_EQ(row["value"], want);
  }
  const Json& raw = got[(*pointers_)[n]];
  EXPECT_EQ(raw["type"], 2);
  EXPECT_EQ(raw["hex"], "726177");
  EXPECT_FALSE(raw.contains("value"));
  const Json& slots = got[(*pointers_)[n + 1]];
  EXPECT_EQ(slots["type"], 19);
  std::string header = "53";
  for (int i = 0; i < 49; ++i) header += "20";
  // The script's value has 54 bytes (1 + 49 + 2 + 2); the export is expected to put two zero bytes
  // ahead of them, 56 in all.
  EXPECT_EQ(slots["hex"], "0000" + header + "00000000");
  const Json& record = got[(*pointers_)[n + 2]];
  EXPECT_EQ(record["type"], 16);
  // 40000000 is 64 as four little-endian bytes, the size passed to MEMALLOC. Then come the two
  // written bytes, C3 and 6B, and 62 zero bytes as 124 digits.
  EXPECT_EQ(record["hex"], "40000000"
                           "C36B" +
                               std::string(124, '0'));
  EXPECT_EQ(got[(*pointers_)[n + 3]]["value"], "second");
}

// Byte 130 is é in pages 437 and 850 but a low quotation mark in 1252. With none, the bytes 82 74
// 82 are not valid UTF-8, so the row is checked for hex instead.
TEST_F(ExportCommand, CodePagesChooseHowCharactersRead) {
  struct Case {
    const char* option;
    const char* accented;  // CHR(130) + "t" + CHR(130)
    bool as_hex;
  };
  const Case cases[] = {
      {"--codepage 437", "été", false},
      {"--codepage 850", "été", false},
      {"--codepage 1252", "\u201At\u201A", false},
      {"--codepage none", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    std::map<std::string, Json> got = rows(std::string(c.option) + " VALUES.DBV");
    const Json& row = got[(*pointers_)[1]];
    if (c.as_hex) {
      EXPECT_EQ(row["hex"], "827482");
      EXPECT_EQ(got[(*pointers_)[0]]["value"], "Hello, value store") << "valid UTF-8 stays text";
    } else {
      EXPECT_EQ(row["value"], c.accented);
    }
  }
  Result unknown = dir_->dbv("export --codepage klingon VALUES.DBV");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("klingon"), std::string::npos);
}

TEST_F(ExportCommand, WritesCsv) {
  Result r = dir_->dbv("export --format csv VALUES.DBV");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> got = test_support::lines(r.out);
  // One header line and n + 4 rows. The carriage return stays at the end of the header because the
  // lines are split at the line feed.
  ASSERT_EQ(got.size(), std::size(kValues) + 5);
  EXPECT_EQ(got[0], "pointer,offset,counter,type,letter,value,hex,problem\r");
  EXPECT_NE(r.out.find(",3,C,\"Hello, value store\",,\r\n"), std::string::npos) << r.out.substr(0, 400);
  // Raw bytes leave the value column empty and fill hex; text does the reverse.
  EXPECT_NE(r.out.find(",2,B,,726177,\r\n"), std::string::npos);
}

#ifdef DBV_HAVE_SQLITE
TEST_F(ExportCommand, WritesASqliteTable) {
  Result r = dir_->dbv("export --sqlite out.db VALUES.DBV");
  ASSERT_EQ(r.status, 0) << r.err;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir_->dir().file("out.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT value, typeof(value) FROM dbv_values WHERE pointer = ?", -1, &q, nullptr),
            SQLITE_OK);
  // Resets before binding, as SQLite refuses to bind to a statement that was stepped and not
  // reset. The column text is copied into a string before the next reset makes it invalid.
  auto fetch = [&](std::size_t i) {
    sqlite3_reset(q);
    sqlite3_bind_text(q, 1, (*pointers_)[i].c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(q), SQLITE_ROW);
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))) + " " +
           reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
  };
  EXPECT_EQ(fetch(0), "Hello, value store text");
  EXPECT_EQ(fetch(4), "1.5 real");
  // SQLite has no boolean storage type, so .T. comes back as the integer 1.
  EXPECT_EQ(fetch(10), "1 integer");
  // Raw bytes are a BLOB.
  EXPECT_EQ(fetch(std::size(kValues)), "raw blob");
  sqlite3_finalize(q);
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'dbv_values'", -1, &q, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  // The value column is declared without a type, so SQLite applies no conversion and one column
  // can hold text, real, integer and blob values.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))),
            "CREATE TABLE \"dbv_values\" (\"pointer\" TEXT PRIMARY KEY, \"offset\" INTEGER, \"counter\" INTEGER, "
            "\"type\" INTEGER, \"letter\" TEXT, \"value\", \"hex\" TEXT, \"problem\" TEXT)");
  sqlite3_finalize(q);
  sqlite3_close(db);
}
#endif

TEST_F(ExportCommand, NotADbvFileExitsOne) {
  dir_->dir().write("PLAIN.TXT", std::string(200, 'x'));
  // One file lacks the signature and the other does not exist; both must be refused before a row
  // reaches standard output.
  for (const char* args : {"export PLAIN.TXT", "export NOSUCH.DBV"}) {
    Result r = dir_->dbv(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_NE(r.err, "") << args;
  }
}

}  // namespace
}  // namespace dbv::cli
