// Scripts that fail: where, with what message, and that nothing runs on.
#include <gtest/gtest.h>

#include "script/script_fixture.h"

namespace dbv::script {
namespace {

// One script that must fail, with the one line it must leave on the error stream.
struct ErrorCase {
  // Also becomes part of the test's name, so it must be unique in the table and consist of
  // letters, digits or underscores, as GoogleTest requires.
  const char* name;
  const char* script;
  const char* message;  // the whole line on the error stream
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ErrorCase. Without it, a failure would show the parameter as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Holds no state of its own; each test builds a ScriptFixture, so no case sees another's
// variables.
class ErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Syntax and run-time errors both end with status 2, so the message is what tells them apart.
// Standard output is not compared here; the tests after the table look at that.
TEST_P(ErrorTest, StopsWithLineAndMessage) {
  ScriptFixture fixture;
  // The name given here opens every message, which is why the expected lines all start with
  // "bad.prg".
  ScriptRun run = fixture.run(GetParam().script, "bad.prg");
  EXPECT_EQ(run.status, 2);
  // The whole stream is compared, so a second message or a stray warning fails the case. The
  // newline is added here and left out of the table.
  EXPECT_EQ(run.err, std::string(GetParam().message) + "\n");
}

const ErrorCase kErrors[] = {
    // Syntax: the line, and the column in the message.
    {"UnclosedParen", "? 1\n? (1 + 2", "bad.prg:2: syntax error at column 9: expected ')' at the end of the line"},
    {"UnclosedString", "x := 1\n\n? \"abc",
     "bad.prg:3: syntax error at column 3: the string is not closed on its line"},
    {"SingleEquals", "x = 1",
     "bad.prg:1: syntax error at column 3: '=' is not an operator: assign with := and compare with =="},
    {"AssignToCall", "LEN(x) := 1",
     "bad.prg:1: syntax error at column 8: only a variable or an array element can be assigned"},
    {"MissingEndif", "IF .T.\n? 1\n", "bad.prg:3: syntax error at column 1: expected ENDIF at the end of the script"},
    {"NextWithoutFor", "? 1\nNEXT", "bad.prg:2: syntax error at column 1: NEXT without its FOR or IF"},
    {"NextOfOtherVariable", "FOR i := 1 TO 2\nNEXT j", "bad.prg:2: syntax error at column 6: NEXT J closes FOR I"},
    {"ForWithoutTo", "FOR i := 1\nNEXT", "bad.prg:1: syntax error at column 11: expected TO at the end of the line"},
    {"ContinuedLastLine", "? 1 + ;",
     "bad.prg:1: syntax error at column 8: the last line continues with ';' but nothing follows"},
    {"SemicolonInsideLine", "? 1 ; 2", "bad.prg:1: syntax error at column 5: ';' continues a line only at its end"},
    {"BadDate", "? 0d20241301", "bad.prg:1: syntax error at column 3: 0d20241301 is not a calendar date"},
    {"ShortDate", "? 0d2024", "bad.prg:1: syntax error at column 3: a date is written 0dYYYYMMDD"},
    {"UnknownDotOperator", "? .X.", "bad.prg:1: syntax error at column 3: unknown operator starting with '.'"},
    {"StrayCharacter", "? 1 ` 2", "bad.prg:1: syntax error at column 5: unexpected character '`'"},
    {"ControlCharacter", "? 1 \x01", "bad.prg:1: syntax error at column 5: unexpected character '\\x01'"},
    {"TrailingTokens", "? 1 2", "bad.prg:1: syntax error at column 5: unexpected '2'"},
    {"EmptyIndex", "a := {1}\n? a[]", "bad.prg:2: syntax error at column 5: expected a value before ']'"},
    {"ReferenceNeedsVariable", "V_RANDOM(@1)", "bad.prg:1: syntax error at column 11: expected a variable after '@'"},
    {"ExitOutsideLoop", "IF .T.\nEXIT\nENDIF", "bad.prg:2: syntax error at column 1: EXIT outside a loop"},
    {"LoopOutsideLoop", "LOOP", "bad.prg:1: syntax error at column 1: LOOP outside a loop"},
    {"EnddoWithoutDoWhile", "? 1\nENDDO", "bad.prg:2: syntax error at column 1: ENDDO without its DO WHILE"},
    {"MissingEnddo", "DO WHILE .F.\n? 1\n",
     "bad.prg:3: syntax error at column 1: expected ENDDO at the end of the script"},
    {"EnddoClosesFor", "FOR i := 1 TO 2\nENDDO", "bad.prg:2: syntax error at column 1: expected NEXT before 'ENDDO'"},
    {"IncrementCall", "LEN(x)++",
     "bad.prg:1: syntax error at column 7: only a variable or an array element can be assigned"},
    {"CompoundToLiteral", "1 += 2",
     "bad.prg:1: syntax error at column 3: only a variable or an array element can be assigned"},
    {"IncrementInsideExpression", "? x++", "bad.prg:1: syntax error at column 4: unexpected '++'"},
    // Run time: the line of the statement.
    {"TypeMismatch", "? 1\n? 1 + \"a\"", "bad.prg:2: type mismatch in +"},
    {"CompareMismatch", "? 1 < \"a\"", "bad.prg:1: type mismatch in <"},
    {"DivisionByZero", "x := 0\n? 1 / x", "bad.prg:2: division by zero"},
    {"UnknownFunction", "? 1\nFOO(1)", "bad.prg:2: unknown function FOO"},
    {"IndexOutOfRange", "a := {1, 2}\n? a[3]", "bad.prg:2: index 3 outside 1 to 2"},
    {"IndexZero", "a := {1}\na[0] := 1", "bad.prg:2: index 0 outside 1 to 1"},
    {"IndexNonArray", "a := 5\n? a[1]", "bad.prg:2: only an array can be indexed"},
    {"IndexNotNumber", "a := {1}\n? a[\"x\"]", "bad.prg:2: an index must be a number"},
    {"IfNotLogical", "IF 1\nENDIF", "bad.prg:1: IF needs a logical value"},
    {"AndNotLogical", "? .T. .AND. 1", "bad.prg:1: .AND. needs a logical value"},
    {"ForNotNumeric", "FOR i := \"a\" TO 2\nNEXT", "bad.prg:1: FOR needs numbers for its start, limit and step"},
    {"ForVariableChanged", "FOR i := 1 TO 3\ni := \"x\"\nNEXT", "bad.prg:1: the FOR variable I is no longer a number"},
    {"ErrorInsideLoopBody", "FOR i := 1 TO 3\n\n  ? 1 / (i - 2)\nNEXT", "bad.prg:3: division by zero"},
    {"WhileNotLogical", "DO WHILE 1\nENDDO", "bad.prg:1: DO WHILE needs a logical value"},
    {"ForLimitTurnsToText", "n := 3\nFOR i := 1 TO n\nn := \"x\"\nNEXT",
     "bad.prg:2: FOR needs numbers for its start, limit and step"},
    {"RemainderByZero", "? 5 % 0", "bad.prg:1: division by zero"},
    {"RemainderOfText", "? \"a\" % 2", "bad.prg:1: type mismatch in %"},
    {"ContainsNotText", "? 1 $ \"1\"", "bad.prg:1: type mismatch in $"},
    {"DatePlusDate", "? 0d20240101 + 0d20240101", "bad.prg:1: type mismatch in +"},
    {"NumberMinusDate", "? 1 - 0d20240101", "bad.prg:1: type mismatch in -"},
    {"DaysBeyondAnyDate", "? 0d20000101 + 10000000", "bad.prg:1: date out of range"},
    {"DateHugeOffset", "? 0d20240101 + 9007199254740992 * 9007199254740992", "bad.prg:1: date out of range"},
    {"IncrementText", "s := \"a\"\ns++", "bad.prg:2: type mismatch in +"},
    {"CompoundOnNil", "n += 1", "bad.prg:1: type mismatch in +"},
    {"MinOfText", "? MIN(\"a\", \"b\")", "bad.prg:1: MIN: arguments must be two numbers, two dates or two logicals"},
    {"MaxOfMixed", "? MAX(1, 0d20240101)", "bad.prg:1: MAX: arguments must be two numbers, two dates or two logicals"},
    {"AaddToNonArray", "? AADD(1, 2)", "bad.prg:1: AADD: argument 1 must be an array"},
    {"AaddPastLimit", "a := ARRAY(4096)\nAADD(a, 1)", "bad.prg:2: AADD: an array holds at most 4096 elements"},
    {"AsizePastLimit", "? ASIZE({}, 4097)", "bad.prg:1: ASIZE: an array holds at most 4096 elements"},
    {"AaddNestedTooDeep", "a := {}\nFOR i := 1 TO 1000\nb := {}\nAADD(b, a)\na := b\nNEXT",
     "bad.prg:4: arrays nested more than 256 deep"},
    {"PadTooLong", "? PADL(\"a\", 65536)", "bad.prg:1: PADL: the result would pass 65535 bytes"},
    {"StrtranTooLong", "? STRTRAN(SPACE(1000), \" \", SPACE(100))",
     "bad.prg:1: STRTRAN: the result would pass 65535 bytes"},
    {"ValOfNumber", "? VAL(1)", "bad.prg:1: VAL: argument 1 must be a string"},
    {"NegateString", "? -\"a\"", "bad.prg:1: type mismatch in unary -"},
    {"HelperArgumentType", "? SUBSTR(1, 2)", "bad.prg:1: SUBSTR: argument 1 must be a string"},
    {"HelperMissingArgument", "? LEFT(\"abc\")", "bad.prg:1: LEFT: argument 2 must be a number"},
    {"LenOfNumber", "? LEN(5)", "bad.prg:1: LEN: argument 1 must be a string or an array"},
    {"UnhexOdd", "? UNHEX(\"ABC\")", "bad.prg:1: UNHEX: hexadecimal text needs an even number of digits"},
    {"UnhexNotHex", "? UNHEX(\"GG\")", "bad.prg:1: UNHEX: 'GG' is not hexadecimal"},
    {"ArrayTooLong", "? ARRAY(4097)", "bad.prg:1: ARRAY: an array holds 0 to 4096 elements"},
    {"DtosNotDate", "? DTOS(\"20240101\")", "bad.prg:1: DTOS: argument 1 must be a date"},
    {"SpaceTooLong", "? SPACE(65536)", "bad.prg:1: SPACE: the result would pass 65535 bytes"},
    {"ReplicateTooLong", "? REPLICATE(\"ab\", 40000)", "bad.prg:1: REPLICATE: the result would pass 65535 bytes"},
    {"ConcatenationTooLong", "s := SPACE(65535)\ns := s + \"x\"", "bad.prg:2: string longer than 65535 bytes"},
    {"ConcatenationInLoop", "s := REPLICATE(\"x\", 65530)\nFOR i := 1 TO 10\ns := s - \"1234\"\nNEXT",
     "bad.prg:3: string longer than 65535 bytes"},
    {"ArraysNestedTooDeep", "a := {}\nFOR i := 1 TO 1000\na := {a}\nNEXT",
     "bad.prg:3: arrays nested more than 256 deep"},
    {"ElementsNestedTooDeep", "a := {NIL}\nFOR i := 1 TO 1000\nb := {NIL}\nb[1] := a\na := b\nNEXT",
     "bad.prg:4: arrays nested more than 256 deep"},
};

// The lambda replaces GoogleTest's numbered suffixes with the case names, so one case can be
// picked by name, as in Script/ErrorTest.StopsWithLineAndMessage/BadDate.
INSTANTIATE_TEST_SUITE_P(Script, ErrorTest, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(ScriptErrors, OutputBeforeTheErrorIsKept) {
  ScriptFixture fixture;
  ScriptRun run = fixture.run("? \"before\"\n? 1 / 0\n? \"after\"");
  EXPECT_EQ(run.out, "before\n");
  EXPECT_EQ(run.status, 2);
}

TEST(ScriptErrors, SyntaxErrorRunsNothing) {
  ScriptFixture fixture;
  ScriptRun run = fixture.run("? \"first\"\n? (");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 2);
}

// Nesting like this could exhaust the stack of a recursive parser or evaluator, and that would
// kill the whole test process. Only the status is checked, so the wording of the refusal is free
// to change.
TEST(ScriptErrors, DeepNestingIsRefusedNotOverflowed) {
  ScriptFixture fixture;
  // The parentheses balance, so the depth is all there is to refuse.
  std::string deep = "? " + std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_EQ(fixture.run(deep).status, 2);
  EXPECT_EQ(fixture.run("? " + std::string(100000, '-') + "1").status, 2);
  // Of variables: a chain of constants is folded into one as it is parsed.
  std::string sum = "? x";
  // Each + adds a binary node on top of the chain so far, so 100000 of them make a tree about that
  // deep without a single parenthesis.
  for (int i = 0; i < 100000; ++i) sum += "+x";
  EXPECT_EQ(fixture.run(sum).status, 2);
  std::string ifs;
  // Statements nest separately from expressions, each IF holding the next in its body. Every IF
  // gets its ENDIF below, so the script is well formed apart from its depth.
  for (int i = 0; i < 1000; ++i) ifs += "IF .T.\n";
  for (int i = 0; i < 1000; ++i) ifs += "ENDIF\n";
  EXPECT_EQ(fixture.run(ifs).status, 2);
}

// With STEP 0 the variable stays at 1 and never passes the limit of 2, so nothing in the script
// itself would end the loop.
TEST(ScriptErrors, StepLimitStopsEndlessLoop) {
  Options options;
  // Small, so that the test ends quickly. It has to be set before the options are moved into the
  // fixture.
  options.step_limit = 1000;
  ScriptFixture fixture(std::move(options));
  // The body is empty, so this also shows that the passes of a loop count as steps even when they
  // run no statement.
  ScriptRun run = fixture.run("FOR i := 1 TO 2 STEP 0\nNEXT");
  EXPECT_EQ(run.status, 2);
  // No script name was passed to run(), so the fixture's default, t.prg, opens the message.
  EXPECT_EQ(run.err, "t.prg:1: step limit reached\n");
}

// An exception from an entry point is handled differently from a script error: it becomes a
// warning, the call yields NIL, and the script goes on to finish with status 0.
TEST(ScriptErrors, ThrowingEntryPointDoesNotStopScript) {
  Options options;
  options.entry_hook = [](std::string_view name, Frame&) -> bool {
    // A std::runtime_error rather than a ScriptError, standing for a failure that comes from below
    // the script language. Only V_REP throws.
    if (name == "V_REP") throw std::runtime_error("disk on fire");
    return false;
  };
  ScriptFixture fixture(std::move(options));
  ScriptRun run = fixture.run("? V_REP(\"x\")\n? \"on\"");
  EXPECT_EQ(run.status, 0);
  // NIL is what the failed call returned to the print statement; "on" shows that the next line
  // still ran.
  EXPECT_EQ(run.out, "NIL\non\n");
  // The error stream is not empty although the status is 0, so a caller has to judge success by
  // the status. The warning names the line and the entry point, but not the script.
  EXPECT_EQ(run.err, "warning: line 1: V_REP failed: disk on fire\n");
}

}  // namespace
}  // namespace dbv::script
