// dbv info, dump and get on a file written through dbv run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/run_dbv.h"

namespace dbv::cli {
namespace {

using test_support::DbvDir;
using test_support::Result;
using Json = nlohmann::json;

// Six statements print a pointer, so pointers_ has six entries: 0 to 4 name values that stay, and
// 5 is the one V_REP("new", old) replaces. The pointers of "new", the 30 g's and "tail" are not
// printed, and the g's are deleted before the file is closed.
constexpr char kScript[] = R"(V_JOURNAL(.F.)
V_USE("SMALL")
? HEX(V_REP("line one" + CHR(10) + "line two", SPACE(6)))
? HEX(V_REP(2.75, SPACE(6)))
? HEX(V_REP(0d19991231, SPACE(6)))
? HEX(V_REP(.T., SPACE(6)))
? HEX(V_REP({1, "two", {3}, 0d20000101}, SPACE(6)))
old := V_REP("old", SPACE(6))
? HEX(old)
V_REP("new", old)
gone := V_REP(REPLICATE("g", 30), SPACE(6))
V_REP("tail", SPACE(6))
V_DELETE(gone)
V_CLOSEALL()
)";

class InspectCommands : public test_support::SharedDbvDir<InspectCommands> {
 public:
  static std::string setup_script() { return kScript; }
};

TEST_F(InspectCommands, GetPrintsWhatTheStoreReadsBack) {
  ASSERT_EQ(pointers_->size(), 6u) << dir_->script_err();
  // The numbers are places in kScript's print order. The string comes out bare while the other
  // types end their line, and the nested array {3} reads back as NIL.
  const std::pair<std::size_t, std::string> cases[] = {
      {0, "line one\nline two"},  // raw bytes, no newline added
      {1, "2.75\n"},
      {2, "0d19991231\n"},
      {3, ".T.\n"},
      {4, "{1, \"two\", NIL, 0d20000101}\n"},
  };
  for (const auto& [i, out] : cases) {
    Result r = dir_->dbv("get SMALL.DBV " + (*pointers_)[i]);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, out);
  }
  // Twelve digits that spell six spaces, the blank pointer kScript passes for a new value: get
  // takes it as no value, prints nothing and succeeds.
  Result blank = dir_->dbv("get SMALL.DBV 202020202020");
  EXPECT_EQ(blank.status, 0);
  EXPECT_EQ(blank.out, "");
}

TEST_F(InspectCommands, GetFailsWithTheStoresCode) {
  // Entry 5 went stale when "new" replaced its value. A search with rfind from position 0 can
  // match only at the very start, so it serves as a prefix test, here for a code that begins with
  // 62.
  Result stale = dir_->dbv("get SMALL.DBV " + (*pointers_)[5]);
  EXPECT_EQ(stale.status, 1);
  EXPECT_EQ(stale.out, "");
  EXPECT_EQ(stale.err.rfind("dbv get: 62", 0), 0u) << stale.err;
  // The digits spell ABCDEF: well formed, so the command line accepts them and the store refuses
  // them, with status 1 and not 2.
  Result junk = dir_->dbv("get SMALL.DBV 414243444546");
  EXPECT_EQ(junk.status, 1);
  EXPECT_EQ(junk.err.rfind("dbv get: 6201: ", 0), 0u) << junk.err;
  Result missing = dir_->dbv("get NOSUCH.DBV " + (*pointers_)[0]);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("dbv get: 5027: ", 0), 0u) << missing.err;
  EXPECT_EQ(dir_->dir().read("NOSUCH.DBV"), "") << "get creates no file";
  dir_->dir().write("PLAIN.TXT", std::string(100, 'p'));
  Result plain = dir_->dbv("get PLAIN.TXT " + (*pointers_)[0]);
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err.rfind("dbv get: 8102: ", 0), 0u) << plain.err;
  // Two digits, twelve characters that are not hexadecimal, and thirteen digits: a malformed
  // pointer is a usage error, status 2.
  for (const char* bad : {"12", "XYZXYZXYZXYZ", "D4848080856E0"}) {
    EXPECT_EQ(dir_->dbv(std::string("get SMALL.DBV ") + bad).status, 2) << bad;
  }
}

TEST(GetCommand, ReadsCharactersInTheirCodePage) {
  DbvDir dir;
  std::vector<std::string> p =
      test_support::lines(dir.script("V_USE(\"PAGES\")\n? HEX(V_REP(CHR(130) + \"t\" + CHR(130), SPACE(6)))\n"
                                     "? HEX(V_REP({CHR(154), 1}, SPACE(6)))\nV_CLOSEALL()\n"));
  ASSERT_EQ(p.size(), 2u) << dir.script_err();
  // The byte 130 is é in the default code page and the low quotation mark U+201A in 1252, while
  // none lets the byte 0x82 through as it is. The last case shows that strings inside an array are
  // converted as well.
  const std::pair<std::string, std::string> cases[] = {
      {"get PAGES.DBV " + p[0], "été"},
      {"get --codepage 1252 PAGES.DBV " + p[0], "\u201At\u201A"},
      {"get --codepage none PAGES.DBV " + p[0], "\x82t\x82"},
      {"get PAGES.DBV " + p[1], "{\"Ü\", 1}\n"},
  };
  for (const auto& [args, out] : cases) {
    Result r = dir.dbv(args);
    EXPECT_EQ(r.status, 0) << args << r.err;
    EXPECT_EQ(r.out, out) << args;
  }
  EXPECT_EQ(dir.dbv("get --codepage klingon PAGES.DBV " + p[0]).status, 2);
  // On a terminal (script(1) gives it one) the value ends its line, and the terminal shows \r\n.
  if (std::system("script -qc true /dev/null >/dev/null 2>&1") == 0) {
    // The single quotes let the directory and the program's path contain spaces.
    std::string command = "cd '" + dir.dir().path() + "' && script -qc \"'" DBV_CLI_PATH "' get PAGES.DBV " + p[0] +
                          "\" /dev/null >tty.txt </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(dir.dir().read("tty.txt"), "été\r\n");
  }
}

TEST_F(InspectCommands, DumpShowsEveryBlockWithItsPointer) {
  Result r = dir_->dbv("dump --json SMALL.DBV");
  ASSERT_EQ(r.status, 0) << r.err;
  Json dump = Json::parse(r.out);
  std::vector<std::string> pointers;
  std::uint64_t end = 0;
  for (const Json& g : dump["regions"]) {
    // A region has to start where the one before it ended, the first at 0. Together with the check
    // of the end against the file's size, this proves that the regions cover the file without gap
    // or overlap.
    EXPECT_EQ(g["offset"], end);
    end = g["offset"].get<std::uint64_t>() + g["size"].get<std::uint64_t>();
    if (g["kind"] == "block") pointers.push_back(g["pointer"]);
  }
  EXPECT_EQ(end, dump["size"]);
  // Every value written is there but the replaced one, whose place "new" took.
  std::vector<std::string> want(pointers_->begin(), pointers_->begin() + 5);
  // Blocks are listed by offset, and the five values written first lie first. The blocks after
  // them hold values whose pointers the script never printed, so they are cut off before the
  // comparison.
  ASSERT_GE(pointers.size(), 6u);
  pointers.resize(5);
  EXPECT_EQ(pointers, want);
  Result text = dir_->dbv("dump SMALL.DBV");
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("block       type 14 N       counter"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("pointer " + (*pointers_)[1]), std::string::npos) << text.out;
}

TEST_F(InspectCommands, DumpGoesOnAfterBytesItCannotPlace) {
  std::vector<std::uint8_t> b = dir_->bytes("SMALL.DBV");
  // A negative length in the first block: the walk starts again at the next free extent or node.
  const std::size_t first_block = 1108;
  // The fourth byte is the top one of a little-endian length, so 0x80 sets its sign bit.
  b[first_block + 3] = 0x80;
  dir_->put("BROKEN.DBV", b);
  Result r = dir_->dbv("dump --json BROKEN.DBV");
  // Damage makes the status 1, yet the JSON is still complete: one stretch is unknown, it starts
  // at the broken block behind two good regions, and the list ends with a block again.
  EXPECT_EQ(r.status, 1);
  Json dump = Json::parse(r.out);
  EXPECT_EQ(dump["unknown"], 1);
  EXPECT_EQ(dump["regions"][2]["kind"], "unknown");
  EXPECT_EQ(dump["regions"][2]["offset"], first_block);
  EXPECT_EQ(dump["regions"].back()["kind"], "block") << "the walk went on to the end";
}

TEST_F(InspectCommands, InfoCountsValuesByType) {
  Result r = dir_->dbv("info --json SMALL.DBV");
  ASSERT_EQ(r.status, 0) << r.err;
  Json info = Json::parse(r.out);
  EXPECT_EQ(info["height"], 1);
  EXPECT_EQ(info["tree_nodes"], 1);
  EXPECT_EQ(info["free_node_list"], 0);
  EXPECT_EQ(info["findings"], 0);
  std::map<int, int> counts;
  for (const Json& t : info["values"]) counts[t["type"]] = t["count"];
  // The counts add up to seven, the values left in the file: the first five, "new" and "tail". The
  // replaced and the deleted value are not counted, and the three of type 3 are the strings.
  EXPECT_EQ(counts, (std::map<int, int>{{3, 3}, {4, 1}, {7, 1}, {12, 1}, {14, 1}}));
  Result text = dir_->dbv("info SMALL.DBV");
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("tree height:     1\n"), std::string::npos) << text.out;
  dir_->dir().write("PLAIN.TXT", std::string(100, 'p'));
  Result plain = dir_->dbv("info PLAIN.TXT");
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("not a DBV file"), std::string::npos);
}

TEST_F(InspectCommands, EveryCommandHasHelp) {
  for (const char* command : {"info", "check", "dump", "get", "export"}) {
    // Help succeeds although FILE is missing. Without --help the parser reports the missing
    // argument, which main turns into status 2.
    Result help = dir_->dbv(std::string(command) + " --help");
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_NE(help.out.find("Usage"), std::string::npos) << command;
    EXPECT_EQ(dir_->dbv(command).status, 2) << command << " without FILE is a usage error";
  }
}

}  // namespace
}  // namespace dbv::cli
