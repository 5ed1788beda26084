// The built dbv command, run as a process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/run_dbv.h"
#include "testing/temp_store.h"

namespace {

using dbv::cli::test_support::Result;

// dir_ refers into run_, so run_ must stay declared first: members are initialised in the order of
// their declaration.
class DbvCommand : public ::testing::Test {
 protected:
  // redirections are passed on to the shell that starts the command, for instance to close a
  // stream.
  Result dbv(const std::string& args, const std::string& input = "", const std::string& redirections = "") {
    return run_.dbv(args, input, redirections);
  }
  dbv::cli::test_support::DbvDir run_;
  const dbv::testing::TempDir& dir_ = run_.dir();
};

// QUIT ends the script with status 0, and the line after it must not print.
TEST_F(DbvCommand, RunsScriptFile) {
  dir_.write("a.prg", "? \"hi\", 1 + 1\nQUIT\n? \"not\"\n");
  Result r = dbv("run a.prg");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "hi 2\n");
  EXPECT_EQ(r.err, "");
}

// Scripts that once printed the wrong line, or never ended, run to their end
// with the line they must print.
TEST_F(DbvCommand, FaultsOnceFoundPrintWhatTheyMust) {
  // Expected output follows from the file's layout. A new file is 1108 bytes and a block starts
  // with a 6-byte tag, so the first value's text is at 1114: writing "XY" there turns "abcdef"
  // into "XYcdef". In the case near the largest offset, the byte put at 2147481999 makes the file
  // 2147482000 bytes long, 1647 short of 2^31 - 1.
  struct Case {
    const char* name;
    const char* script;
    const char* out;
  } cases[] = {
      {"ShortArrayInReusedSpace",
       "V_USE(\"T\", , \"NEW\", .T.)\n"
       "p := V_REP(\"zzzzzz\", SPACE(6))\n"
       "q := V_REP(\"end\", SPACE(6))\n"
       "V_DELETE(p)\n"
       "x := V_REP({.T.}, SPACE(6))\n"
       "? FILEHEX(\"T.DBV\", 1114, 6)\n",
       "01000B01FF00\n"},
      {"ReleaseNearTheLargestOffset",
       "V_NEWFILE(\"BIG.DBV\")\n"
       "FILEPUT(\"BIG.DBV\", 2147481999, \"x\")\n"
       "V_USE(\"BIG\", , \"NEW\", .T.)\n"
       "p := V_REP(\"abc\", SPACE(6))\n"
       "? V_DELETE(p), V_LASTERR(), V_RET(p), V_LASTERR()\n",
       " 0  6213\n"},
      {"ReplaceOnAReadOnlyArea",
       "V_USE(\"RO\", , \"NEW\", .T.)\n"
       "q := V_REP(\"old\", SPACE(6))\n"
       "V_CLOSE()\n"
       "V_USE(\"RO\", , \"NEW\", \"R\")\n"
       "r := V_REP(\"new\", q)\n"
       "? VALTYPE(r), r, V_LASTERR(), V_RET(q), V_LASTERR()\n",
       "L .F. 7102 old 0\n"},
      {"FilePutUnderAnExclusiveHandle",
       "V_USE(\"EL\", , \"NEW\", .T.)\n"
       "p := V_REP(\"abcdef\", SPACE(6))\n"
       "? FILEPUT(\"EL.DBV\", 1114, \"XY\")\n"
       "? V_RET(p)\n"
       "n := FILESIZE(\"EL.DBV\")\n"
       "? FILEPUT(\"EL.DBV\", n, \"TAIL\")\n"
       "q := V_REP(\"zzzz\", SPACE(6))\n"
       "? FILEHEX(\"EL.DBV\", n, 4)\n",
       "2\nXYcdef\n4\n5441494C\n"},
      {"AStoreThatWouldWaitForItself",
       "? V_USE(\"NOTES\", \"a\", \"NEW\", .F.)\n"
       "? V_USE(\"NOTES\", \"b\", \"NEW\", .F.)\n"
       "? V_FLOCK(\"a\"), V_LASTERR()\n"
       "p := V_REP(\"x\", SPACE(6), \"b\")\n"
       "? VALTYPE(p), V_LASTERR()\n",
       "1\n2\n.T. 0\nL 5201\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Several scripts open their file by a name that may exist from an earlier run; removing them
    // all lets a script start from a new file.
    for (const char* name : {"T.DBV", "BIG.DBV", "RO.DBV", "EL.DBV", "NOTES.DBV"}) std::remove(dir_.file(name).c_str());
    dir_.write("case.prg", c.script);
    Result r = dbv("run case.prg");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// FILEPUT answers the number of bytes written, here 3, and V_NEWFILE answers 0 for success.
TEST_F(DbvCommand, RunsStandardInputInCurrentDirectory) {
  Result r = dbv("run -", "? FILEPUT(\"made.bin\", 0, \"xyz\")\n? V_NEWFILE(\"NEW.DBV\"), FILESIZE(\"NEW.DBV\")\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "3\n0 1108\n");
  EXPECT_EQ(dir_.read("made.bin"), "xyz");
}

TEST_F(DbvCommand, ScriptErrorExitsTwoWithFileAndLine) {
  dir_.write("bad.prg", "? 1\n\n? 1 / 0\n");
  Result r = dbv("run bad.prg");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "1\n");
  EXPECT_EQ(r.err, "bad.prg:3: division by zero\n");
  Result syntax = dbv("run -", "? (\n");
  EXPECT_EQ(syntax.status, 2);
  EXPECT_EQ(syntax.err, "-:1: syntax error at column 4: expected a value at the end of the line\n");
}

// A command started with a standard stream closed must write neither its
// output nor its messages into the files it opens.
TEST_F(DbvCommand, AClosedStandardStreamIsNoWayIntoTheFile) {
  // V_USE runs as an argument of V_REP, so the file is open before anything is printed. The last
  // line then fails on purpose, to have an error message written as well.
  dir_.write("c2.prg", "p := V_REP(\"hello\", SPACE(6), V_USE(\"C2\"))\n? \"printed\"\nx := NOSUCHFUNC()\n");
  for (int closed : {0, 1, 2}) {
    std::remove(dir_.file("C2.DBV").c_str());
    // A closed descriptor's number goes to the next file opened. If that were the DBV file,
    // printing to the stream would write into it.
    Result r = dbv("run c2.prg", "", std::to_string(closed) + ">&-");
    if (closed == 1) {
      // Output that could not be written gives status 1, although the script also failed; the
      // script's own error is still reported, as tested below.
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("dbv run: output could not be written"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.status, 2) << "closed " << closed;
      EXPECT_EQ(r.out, "printed\n") << "closed " << closed;
    }
    // With standard error closed there is no message to look for.
    if (closed != 2) {
      EXPECT_NE(r.err.find("c2.prg:3: unknown function NOSUCHFUNC"), std::string::npos) << r.err;
    }
    const std::string file = dir_.read("C2.DBV");
    // The length is given because the signature is followed by zero bytes, at which a plain
    // literal would end.
    EXPECT_EQ(file.substr(0, 4), std::string("\xDC\xFA\0\0", 4)) << "closed " << closed;
    EXPECT_EQ(file.find("printed"), std::string::npos) << "closed " << closed;
    EXPECT_EQ(file.find("NOSUCHFUNC"), std::string::npos) << "closed " << closed;
    Result check = dbv("check C2.DBV");
    EXPECT_EQ(check.status, 0) << "closed " << closed << ": " << check.out << check.err;
  }
}

// A missing script, a directory, no script, one argument too many and an unknown command: all give
// status 2 and say something on standard error.
TEST_F(DbvCommand, UnreadableScriptOrUsageFails) {
  for (const char* args : {"run none.prg", "run .", "run", "run a b", "nosuch"}) {
    Result r = dbv(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err, "") << args;
  }
}

TEST_F(DbvCommand, ShellRunsLinesAndSurvivesErrors) {
  // From a pipe, an error makes the exit status 2 however the input ends, as for dbv run.
  Result r = dbv("shell", "x := 2\n? 1 / 0\nFOR i := 1 TO x\n?? i\nNEXT\n?\nQUIT\n? \"gone\"\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "12\n");
  EXPECT_EQ(r.err, "shell:2: division by zero\n");
  // Input that ends inside an open IF is an error, not a quiet end.
  Result open = dbv("shell", "IF .T.\n");
  EXPECT_EQ(open.status, 2);
  EXPECT_NE(open.err, "");
  // The end of input, the shell's own .quit and the language's QUIT must agree on the status, with
  // an error before them and without.
  for (const char* end : {"", ".quit\n", "QUIT\n"}) {
    EXPECT_EQ(dbv("shell", std::string("? 1 / 0\n") + end).status, 2) << end;
    EXPECT_EQ(dbv("shell", std::string("? 1\n") + end).status, 0) << end;
  }
}

TEST_F(DbvCommand, RunsTheTour) {
  // The path is put together at compile time, and quoted for the shell in case it contains spaces.
  Result r = dbv("run '" DBV_SOURCE_DIR "/examples/tour.prg'");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Compares just the start of the output, so the tour can grow without changing this test.
  EXPECT_EQ(r.out.rfind("A new DBV file: 0 bytes: 1108\n", 0), 0u) << r.out;
}

TEST_F(DbvCommand, VersionAndHelp) {
  Result version = dbv("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("dbv ", 0), 0u) << version.out;
  // The first newline is also the last character, so the version is exactly one line.
  EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << version.out;
  for (const char* command : {"--help", "run --help", "shell --help"}) {
    Result help = dbv(command);
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_NE(help.out.find("Usage"), std::string::npos) << command;
  }
  // Called without a command, dbv must not report success.
  EXPECT_NE(dbv("").status, 0);
}

}  // namespace
