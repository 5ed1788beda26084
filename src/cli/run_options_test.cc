// `dbv run FILE ARG...` and --codepage, through the built command.
#include <gtest/gtest.h>

#include <string>

#include "cli/run_dbv.h"

namespace {

using dbv::cli::test_support::DbvDir;
using dbv::cli::test_support::Result;

// The shell's quotes make 'two words' a single argument, and 3 arrives as a string, not a number.
TEST(RunArguments, BecomeTheArrayArgv) {
  DbvDir dir;
  dir.dir().write("args.prg", "? LEN(ARGV), ARGV\n");
  EXPECT_EQ(dir.dbv("run args.prg").out, "0 {}\n");
  EXPECT_EQ(dir.dbv("run args.prg one 'two words' 3").out, "3 {\"one\", \"two words\", \"3\"}\n");
  // The leading -- is dropped and the two words behind it are kept, so LEN(ARGV) is 2.
  Result dashed = dir.dbv("run args.prg -- -x --codepage");
  EXPECT_EQ(dashed.err, "");
  EXPECT_EQ(dashed.out, "2 {\"-x\", \"--codepage\"}\n");
}

// Every text after FILE is the script's, even one that looks like an option
// of dbv; the options of `run` stand before FILE.
TEST(RunArguments, AfterTheFileAreAllTheScripts) {
  DbvDir dir;
  dir.dir().write("args.prg", "? ARGV\n");
  // A -- directly after FILE is swallowed once: "-- --" leaves one. Behind a first argument it is
  // plain text, so "a -- b" keeps all three. A -- before FILE ends the options of run and does not
  // reach ARGV.
  struct Case {
    const char* args;
    const char* argv;
  } cases[] = {
      {"args.prg -x", "{\"-x\"}"},
      {"args.prg 1 -2 --codepage 437", "{\"1\", \"-2\", \"--codepage\", \"437\"}"},
      {"args.prg --help", "{\"--help\"}"},
      {"args.prg -- --", "{\"--\"}"},
      {"args.prg a -- b", "{\"a\", \"--\", \"b\"}"},
      {"--codepage 437 args.prg -v", "{\"-v\"}"},
      {"-- args.prg -v", "{\"-v\"}"},
  };
  for (const Case& c : cases) {
    Result r = dir.dbv(std::string("run ") + c.args);
    EXPECT_EQ(r.err, "") << c.args;
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_EQ(r.out, std::string(c.argv) + "\n") << c.args;
  }
  // A FILE of - reads the script from standard input, and the words behind it still go to ARGV.
  Result script = dir.dbv("run - -x", "? ARGV\n");
  EXPECT_EQ(script.out, "{\"-x\"}\n");
}

TEST(RunCodepage, LiteralsAreStoredInTheCodePageAndPrintedBack) {
  DbvDir dir;
  // "Über Bücher" in UTF-8; in code page 437, Ü is 9A and ü is 81.
  dir.dir().write("cp.prg", "s := \"\xC3\x9C"
                            "ber B\xC3\xBC"
                            "cher\"\n? HEX(s), LEN(s)\n? s\n? CHR(154) + CHR(129)\n");
  // The 11 characters become 11 bytes, one each. CHR(154) + CHR(129) builds the same two letters
  // from their codes, which shows that output is converted back to UTF-8 whatever made the string.
  Result cp437 = dir.dbv("run --codepage 437 cp.prg");
  EXPECT_EQ(cp437.err, "");
  EXPECT_EQ(cp437.out, "9A62657220428163686572 11\n\xC3\x9C"
                       "ber B\xC3\xBC"
                       "cher\n\xC3\x9C\xC3\xBC\n");
  // Without a code page the UTF-8 bytes stay: 13 of them, since both umlauts take two, give 26 hex
  // digits and a space, the 27 characters compared.
  Result none = dir.dbv("run cp.prg");
  EXPECT_EQ(none.out.substr(0, 27), "C39C6265722042C3BC63686572 ");
}

// In code page 850 the letter ä is the single byte 84, where UTF-8 has C3 A4. The hex shows what
// came back from the store, the second value how it prints.
TEST(RunCodepage, ValuesGoToTheStoreInTheCodePage) {
  DbvDir dir;
  dir.dir().write(
      "store.prg",
      "V_USE(\"T\")\np := V_REP(\"\xC3\xA4\", SPACE(6))\n? HEX(V_RETRIEVE(p)), V_RETRIEVE(p)\nV_CLOSEALL()\n");
  Result r = dir.dbv("run --codepage 850 store.prg");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "84 \xC3\xA4\n");
}

TEST(RunCodepage, RefusesWhatItCannotTranscode) {
  DbvDir dir;
  // The first statement is valid and would print 1. Empty output therefore proves that the whole
  // script is checked before any of it runs.
  dir.dir().write("euro.prg", "? 1\n? \"\xE2\x82\xAC\"\n");
  Result euro = dir.dbv("run --codepage 437 euro.prg");
  EXPECT_EQ(euro.status, 2);
  EXPECT_EQ(euro.out, "");
  EXPECT_EQ(euro.err, "euro.prg:2: syntax error at column 3: the string holds a character that the code page lacks\n");
  Result unknown = dir.dbv("run --codepage 99999 euro.prg");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown code page"), std::string::npos) << unknown.err;
}

}  // namespace

namespace {

// The loop counts x from 6 down to 4, and the bare x after it prints the final 4. The blanks
// around .help must not hide the command, and .quit must stop the shell before the last line
// prints.
TEST(ShellFromAPipe, PrintsBareExpressionsAndKnowsItsCommands) {
  DbvDir dir;
  Result r = dir.dbv("shell", "x := 6\nx * 7\n  .help  \nDO WHILE x > 4\nx--\nENDDO\nx\n.quit\n? \"gone\"\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("42\nStatements run as they are typed", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("  .quit   leave the shell"), std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "4\n");
  EXPECT_EQ(r.out.find("gone"), std::string::npos);
}

// The exact match on the output also shows that no carriage return slips into a result, and that
// .quit is known with one behind it.
TEST(ShellFromAPipe, KnowsItsCommandsOnLinesEndingInCrLf) {
  DbvDir dir;
  Result r = dir.dbv("shell", "x := 6\r\nx * 7\r\n.quit\r\n? \"gone\"\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "42\n");
}

// HEX(s) gives 81, so typed text is converted on the way in, and the bare s returns as UTF-8. An
// unknown code page ends with status 2, as it does for run.
TEST(ShellFromAPipe, TakesTheCodepage) {
  DbvDir dir;
  Result r = dir.dbv("shell --codepage 437", "s := \"\xC3\xBC\"\nHEX(s)\ns\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "81\n\xC3\xBC\n");
  EXPECT_EQ(dir.dbv("shell --codepage nosuch").status, 2);
}

}  // namespace
