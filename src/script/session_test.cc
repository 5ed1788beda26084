// A session fed piece by piece (the shell), references, and the file helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "script/script_fixture.h"
#include "testing/fake_clock.h"
#include "testing/temp_store.h"

namespace dbv::script {
namespace {

// The outcome of one fed piece with the output of that piece alone.
struct Fed {
  Outcome outcome;
  std::string out;
  std::string err;
};

// The streams are new on each call while the interpreter is the caller's, so variables carry over
// from piece to piece and output does not. `first_line` is the number that error messages give to
// the piece's first line.
Fed feed(Interpreter& interpreter, const std::string& source, int first_line = 1) {
  std::ostringstream out;
  std::ostringstream err;
  Outcome outcome = interpreter.feed(source, "shell", out, err, first_line);
  return Fed{outcome, out.str(), err.str()};
}

TEST(Session, KeepsVariablesAndGoesOnAfterErrors) {
  ScriptFixture fixture;
  Interpreter& shell = fixture.interpreter();
  EXPECT_EQ(feed(shell, "x := 41\n").outcome, Outcome::kFinished);
  Fed failed = feed(shell, "? 1 / 0\n", 2);
  EXPECT_EQ(failed.outcome, Outcome::kError);
  EXPECT_EQ(failed.err, "shell:2: division by zero\n");
  EXPECT_EQ(feed(shell, "? x + 1\n").out, "42\n");
  EXPECT_EQ(feed(shell, "QUIT\n").outcome, Outcome::kQuit);
  // Variables stay readable after QUIT.
  EXPECT_EQ(shell.variable("x").number(), 41);
}

TEST(Session, OpenConstructsWaitForMoreLines) {
  ScriptFixture fixture;
  Interpreter& shell = fixture.interpreter();
  std::string piece;
  // Each pass feeds the whole text so far, not just the new line, as nothing is kept of an
  // incomplete piece. ENDIF closes only the IF, and the last line leaves both the FOR and a `;`
  // open.
  for (const char* line : {"FOR i := 1 TO 2\n", "IF i == 2\n", "? \"two\"\n", "ENDIF\n", "x := 1 + ;\n"}) {
    piece += line;
    Fed fed = feed(shell, piece);
    EXPECT_EQ(fed.outcome, Outcome::kIncomplete) << piece;
    // An incomplete piece must not run at all; otherwise its statements would run again when the
    // longer text is fed.
    EXPECT_EQ(fed.out + fed.err, "");
  }
  piece += "  i\nNEXT\n";
  Fed done = feed(shell, piece);
  EXPECT_EQ(done.outcome, Outcome::kFinished);
  EXPECT_EQ(done.out, "two\n");
  // The continued statement reads `x := 1 + i`, and the last pass has i = 2. The lookup with a
  // capital X finds the variable written as `x`.
  EXPECT_EQ(shell.variable("X").number(), 3);
}

TEST(Session, BareExpressionAtTopLevelPrintsItsValue) {
  ScriptFixture fixture;
  Interpreter& shell = fixture.interpreter();
  EXPECT_EQ(feed(shell, "x := {1, \"a\"}\n").out, "");
  EXPECT_EQ(feed(shell, "x\n").out, "{1, \"a\"}\n");
  // The array has 2 elements, so the sum is 3. A name that was never assigned prints NIL and
  // raises no error.
  EXPECT_EQ(feed(shell, "LEN(x) + 1\nnothing\n").out, "3\nNIL\n");
  EXPECT_EQ(feed(shell, "IF .T.\nLEN(x)\nENDIF\n").out, "") << "only the top level prints";
  EXPECT_EQ(fixture.run("LEN(x)\n").out, "") << "a whole script prints nothing";
}

TEST(Session, DoWhileWaitsForEnddo) {
  ScriptFixture fixture;
  Interpreter& shell = fixture.interpreter();
  // The loop must be closed before its condition counts, even one that is false from the start.
  EXPECT_EQ(feed(shell, "DO WHILE .F.\n").outcome, Outcome::kIncomplete);
  EXPECT_EQ(feed(shell, "DO WHILE .F.\nENDDO\n").outcome, Outcome::kFinished);
}

// Ctrl-C while an entry point works: the loop around it stops before its
// next statement, and what the script assigned so far stays.
TEST(Session, InterruptStopsAtTheNextStatementAndKeepsVariables) {
  // The options hold only a pointer to the flag and the hook refers to `calls`, so both are
  // declared before the fixture and outlive it.
  std::atomic<bool> interrupt{false};
  int calls = 0;
  Options options;
  options.interrupt = &interrupt;
  options.entry_hook = [&](std::string_view, Frame& frame) {
    // The flag rises during the third call, which still returns its value, so the assignment
    // around it completes.
    if (++calls == 3) interrupt = true;
    frame.return_integer(calls);
    return true;
  };
  ScriptFixture fixture(std::move(options));
  Interpreter& shell = fixture.interpreter();
  Fed fed = feed(shell, "FOR i := 1 TO 1000000\nn := V_RETRIEVE(\"x\")\ndone := i\nNEXT\n", 7);
  EXPECT_EQ(fed.outcome, Outcome::kError);
  EXPECT_EQ(fed.err, "shell:9: interrupted\n");
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(shell.variable("n").number(), 3);
  EXPECT_EQ(shell.variable("done").number(), 2);
  // The test lowers the flag itself before feeding more; the sum is then 3 + 2.
  interrupt = false;
  EXPECT_EQ(feed(shell, "n + done\n").out, "5\n");
}

// Not a case of the corpus: xBase compilers read `--` there as a decrement.
TEST(Expressions, TwoMinusSignsInsideAnExpressionSubtractANegative) {
  ScriptFixture fixture;
  // 1 - (-2) is 3 and 5 - (-1) is 6. In `y := --x` the two signs cancel out, so y is 3 and x keeps
  // its value.
  ScriptRun run = fixture.run("? 1--2, 5--1\nx := 3\ny := --x\n? x, y");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "3 6\n3 3\n");
}

TEST(Session, SyntaxErrorInsideOpenConstructIsReportedAtOnce) {
  ScriptFixture fixture;
  // The open FOR alone would wait for more lines, but no later line can mend `? (`. The column is
  // that of the line end, just after three characters.
  Fed fed = feed(fixture.interpreter(), "FOR i := 1 TO 2\n? (\n", 5);
  EXPECT_EQ(fed.outcome, Outcome::kError);
  EXPECT_EQ(fed.err, "shell:6: syntax error at column 4: expected a value at the end of the line\n");
}

// What an entry point sees of a call's positions and references.
TEST(EntryCalls, PositionsAndReferencesReachTheFrame) {
  std::vector<int> types;
  Options options;
  options.entry_hook = [&types](std::string_view name, Frame& frame) {
    if (name != "V_LOADARR") return false;
    // Emptied on each call, so at the end the vector describes the last call only.
    types.clear();
    for (int n = 1; n <= frame.count(); ++n) types.push_back(frame.type(n));
    // Positions and elements count from 1. The first write reaches the second element of `a`; the
    // second one, through `@n`, gives the plain variable `n` the value 7.
    frame.assign_element(1, 2, Item::Character("set"));
    frame.assign_element(3, 1, Item::Integer(7));
    frame.return_logical(frame.is_reference(1));
    return true;
  };
  ScriptFixture fixture(std::move(options));
  // The last call is in lower case and still matches the hook's name, because the lexer
  // upper-cases identifiers. `is_reference` is true only for the call with `@a`.
  ScriptRun run = fixture.run("a := ARRAY(2)\n? V_LOADARR(@a, , @n, , )\n? a, n\n? V_LOADARR(a)\n? v_loadarr()");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, ".T.\n{NIL, \"set\"} 7\n.F.\n.F.\n");
  EXPECT_TRUE(types.empty());  // the last call passed nothing
}

TEST(EntryCalls, TrailingEmptyPositionsAreNotPassed) {
  // Starts at -1 so that a hook that was not called cannot pass for a count of 0.
  int count = -1;
  Options options;
  options.entry_hook = [&count](std::string_view, Frame& frame) {
    count = frame.count();
    return true;
  };
  ScriptFixture fixture(std::move(options));
  // An empty position counts when a filled one follows it: `"a", , "NEW"` passes 3 and `, "b"`
  // passes 2. Empty ones at the end are dropped, so `"a", ,` passes 1.
  for (auto [call, expected] :
       {std::pair{"V_USE(\"a\", , \"NEW\")", 3}, {"V_USE(\"a\", , )", 1}, {"V_USE(, \"b\")", 2}, {"V_USE(,)", 0}}) {
    fixture.run(call);
    EXPECT_EQ(count, expected) << call;
  }
}

// The file helpers go through the store's file services: here the real ones.
class OnDisk {
 public:
  explicit OnDisk(Options options) : interpreter_(store_, memory_, std::move(options)) {}
  ScriptRun run(const std::string& source) {
    std::ostringstream out, err;
    ScriptRun result;
    result.status = interpreter_.run(source, "t.prg", out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
  }

 private:
  // Members are built in this order and destroyed in reverse. The store needs the files, memory
  // and clock, and the interpreter needs the store, so the order must stay.
  std::unique_ptr<Files> files_ = NewPosixFiles();
  FakeClock clock_;
  Memory memory_;
  Store store_{*files_, memory_, clock_};
  Interpreter interpreter_;
};

class FileHelpers : public ::testing::Test {
 protected:
  FileHelpers() {
    Options options;
    // Maps the names in a script into the temporary directory. The callback uses `dir_` through
    // `this`, so `dir_` is declared before `fixture_` and outlives it.
    options.resolve_path = [this](std::string_view path) { return dir_.file(path); };
    fixture_ = std::make_unique<OnDisk>(std::move(options));
  }
  testing::TempDir dir_;
  std::unique_ptr<OnDisk> fixture_;
};

TEST_F(FileHelpers, PutReadSizeErase) {
  // Writing at offset 2 of a new file fills the gap with zero bytes, which makes the size 4.
  // FILEPUT returns the bytes written, and FILEHEX gives only what exists, so 10 requested bytes
  // come back as 4 and a read past the end as an empty string.
  ScriptRun run = fixture_->run(
      "? FILEPUT(\"F.BIN\", 2, \"AB\"), FILESIZE(\"F.BIN\"), FILEHEX(\"F.BIN\", 0, 10)\n"
      "? FILEPUT(\"F.BIN\", 0, CHR(255)), FILEHEX(\"F.BIN\", 0, 2), FILEHEX(\"F.BIN\", 3, 5), \"[\" + "
      "FILEHEX(\"F.BIN\", 9, 1) + \"]\"\n"
      "? FERASE(\"F.BIN\"), FILESIZE(\"F.BIN\"), FERASE(\"F.BIN\"), \"[\" + FILEHEX(\"F.BIN\", 0, 1) + \"]\"");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "2 4 00004142\n1 FF00 42 []\n0 -1 -1 []\n");
}

TEST_F(FileHelpers, BadOffsetsAndPathsFailSoftly) {
  // Refused are a negative offset, the offset 2^32, a directory that does not exist and the size
  // of a directory. Each gives -1 without stopping the script, and F.BIN is left with no content.
  ScriptRun run = fixture_->run(
      "? FILEPUT(\"F.BIN\", -1, \"x\"), FILEPUT(\"F.BIN\", 4294967296, \"x\"), FILEPUT(\"NO/SUCH/DIR\", 0, \"x\"), "
      "FILESIZE(\".\"), \"[\" + FILEHEX(\"F.BIN\", -5, 2) + \"]\"");
  EXPECT_EQ(run.out, "-1 -1 -1 -1 []\n");
  EXPECT_EQ(dir_.read("F.BIN"), "");
}

// The store holds the file deny-all and keeps its pages and size; the helpers
// change it all the same, and the store's next reads and writes see it.
TEST_F(FileHelpers, ChangeAFileTheStoreHoldsExclusively) {
  // The second V_RET has to show XY, so the store may not answer from a page it kept. The file
  // ends 16 bytes past `n` with TAIL intact at `n`, so the later V_REP wrote behind it. After
  // FERASE the name is gone, but `q` can still be read through the file the store holds open.
  ScriptRun run = fixture_->run("V_USE(\"" + dir_.file("EL") +
                                "\", , \"NEW\", .T.)\n"
                                "p := V_REP(\"abcdef\", SPACE(6))\n"
                                "? V_RET(p), FILEPUT(\"EL.DBV\", 1114, \"XY\"), V_RET(p)\n"
                                "n := FILESIZE(\"EL.DBV\")\n"
                                "? FILEPUT(\"EL.DBV\", n, \"TAIL\")\n"
                                "q := V_REP(\"zzzz\", SPACE(6))\n"
                                "? FILEHEX(\"EL.DBV\", n, 4), FILESIZE(\"EL.DBV\") - n, V_RET(q)\n"
                                "? FERASE(\"EL.DBV\"), FILESIZE(\"EL.DBV\"), V_RET(q)\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "abcdef 2 XYcdef\n4\n5441494C 16 zzzz\n0 -1 zzzz\n");
}

TEST_F(FileHelpers, ReadsWhatIsOnDisk) {
  // The explicit length keeps the two zero bytes; built from the literal alone, the string would
  // end after the second byte.
  dir_.write("DATA.DBV", std::string("\xDC\xFA\x00\x00", 4));
  ScriptRun run = fixture_->run("? FILEHEX(\"DATA.DBV\", 0, 4), FILESIZE(\"DATA.DBV\")");
  EXPECT_EQ(run.out, "DCFA0000 4\n");
}

}  // namespace
}  // namespace dbv::script
