// Every construct and helper of the script language, as script and output.
#include <gtest/gtest.h>

#include "script/script_fixture.h"

namespace dbv::script {
namespace {

// One row of the table below: a script and what it must print. The members are plain pointers to
// string literals, so a row is cheap to copy and its text lives as long as the program.
struct Case {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  // Lines are separated by \n. The last one needs none, because the lexer closes an open statement
  // at the end of the source by itself.
  const char* script;
  const char* output;
};

// GoogleTest finds this through the namespace of Case, so the two must stay together. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Adds nothing of its own; it only gives the test body access to its row through GetParam().
class LanguageTest : public ::testing::TestWithParam<Case> {};

TEST_P(LanguageTest, PrintsExpectedOutput) {
  // Made anew for each row, so variables, the last error and the V_RANDOM sequence do not carry
  // over and rows can be added or moved freely.
  ScriptFixture fixture;
  ScriptRun run = fixture.run(GetParam().script);
  // The error text is compared first, so a script that fails shows its message ahead of the
  // differences it causes. All three checks are EXPECT, so one failure does not hide the others.
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, GetParam().output);
}

// Some rows prove more than they print. V_RANDOM(0, 1) gives 26721 and the next bare call 13310,
// so BareExpressionDiscarded, which prints 13310, shows that the unprinted call did run.
// ShortCircuit names a function that does not exist and passes only if the right side is never
// called. ForLimitAndStepOnce changes n and s inside the loop and still prints 123, so both are
// read once, on entry. In MemoryBlocks two bytes at offset 3 of a 4-byte block are refused, and so
// is a second MEMFREE.
const Case kCases[] = {
    // Statements and lines.
    {"PrintSeparatesByOneBlank", "? 1, \"a\", 2", "1 a 2\n"},
    {"PrintAloneIsEmptyLine", "?\n? 1", "\n1\n"},
    {"DoubleQuestionKeepsLine", "?? 1\n?? 2, 3\n? 4", "12 34\n"},
    {"CommentsAndBlankLines", "* a comment line\n   * indented\n\n? 1 // after\n? 2 && after\n? \"// and && in a string\"",
     "1\n2\n// and && in a string\n"},
    {"StarAfterStatementMultiplies", "? 2 * 3", "6\n"},
    {"ContinuationJoinsLines", "? 1 + ;\n  2, ;  // a comment after the mark\n  3", "3 3\n"},
    {"ContinuationThenBlankLineEnds", "x := 1 ;\n\n? x", "1\n"},
    {"KeywordsAnyCase", "for i := 1 to 2\nif i == 2\n? \"two\"\nelse\n? \"one\"\nendif\nnext\nquit", "one\ntwo\n"},
    {"AssignAndUnassignedNil", "a := 5\n? a, b", "5 NIL\n"},
    {"VariablesIgnoreCase", "Total := 1\n? TOTAL, total", "1 1\n"},
    {"BareExpressionDiscarded", "1 + 2\nV_RANDOM(0, 1)\n? V_RANDOM()", "13310\n"},
    {"ElementAssignment", "a := {1, {2, 3}}\na[1] := \"x\"\na[2][1] := 9\na[2, 2] := .T.\n? a", "{\"x\", {9, .T.}}\n"},
    {"ArraysAreShared", "a := {1}\nb := a\nb[1] := 2\n? a[1]", "2\n"},
    {"QuitEndsScript", "? 1\nQUIT\n? 2", "1\n"},
    {"QuitInsideLoop", "FOR i := 1 TO 5\n? i\nIF i == 2\nQUIT\nENDIF\nNEXT", "1\n2\n"},
    // FOR and IF.
    {"ForInclusive", "FOR i := 1 TO 3\n?? i\nNEXT\n? \"\", i", "123 4\n"},
    {"ForStepDown", "FOR i := 10 TO 1 STEP -4\n?? i, \"\"\nNEXT\n?", "10 6 2 \n"},
    {"ForFractionalStep", "FOR x := 0 TO 1 STEP 0.25\n?? x, \"\"\nNEXT\n?", "0 0.25 0.50 0.75 1.00 \n"},
    {"ForNeverEntered", "FOR i := 5 TO 1\n? \"in\"\nNEXT\n? i", "5\n"},
    {"ForLimitAndStepOnce", "n := 3\ns := 1\nFOR i := 1 TO n STEP s\nn := 10\ns := 5\n?? i\nNEXT\n?", "123\n"},
    {"ForNextNamesVariable", "FOR i := 1 TO 2\nNEXT i\n? i", "3\n"},
    {"NestedIfElse", "FOR i := 1 TO 3\nIF i == 1\n?? \"a\"\nELSE\nIF i == 2\n?? \"b\"\nELSE\n?? \"c\"\nENDIF\nENDIF\nNEXT\n?", "abc\n"},
    {"ElseIf", "x := 2\nIF x == 1\n? 1\nELSEIF x == 2\n? 2\nELSE\n? 3\nENDIF", "2\n"},
    // Literals and printing.
    {"Strings", "? \"dq 'x'\", 'sq \"y\"', \"\"", "dq 'x' sq \"y\" \n"},
    {"Numbers", "? 12, -3, 1.50, 0.5, .5, 007", "12 -3 1.50 0.5 0.5 7\n"},
    {"Logicals", "? .T., .F., .t., .f.", ".T. .F. .T. .F.\n"},
    {"NilAndDates", "? NIL, nil, 0d20240229, 0d00000000", "NIL NIL 0d20240229 0d00000000\n"},
    {"ArrayLiterals", "? {}, {1, \"a\", {'q\"'}, .T., NIL, 0d19991231, 1.5}",
     "{} {1, \"a\", {'q\"'}, .T., NIL, 0d19991231, 1.5}\n"},
    {"CyclicArrayPrintsEllipsis", "a := {1, NIL}\na[2] := a\n? a", "{1, {...}}\n"},
    // Operators.
    {"IntegerArithmetic", "? 2 + 3, 2 - 5, 4 * 6, 8 / 2, -(3)", "5 -3 24 4 -3\n"},
    {"DivisionNotExact", "? 10 / 4, 1 / 3", "2.5 0.3333333333333333\n"},
    {"DecimalsAddMaxMultiplySum", "? 1.50 + 1, 1.5 + 1.25, 1.5 * 1.25, 2.0 * 3, 1.50 - 2", "2.50 2.75 1.875 6.0 -0.50\n"},
    {"FloatDivisionShortest", "? 1.50 / 2", "0.75\n"},
    {"Precedence", "? 1 + 2 * 3, (1 + 2) * 3, -2 * -3, 2 - 3 - 4, 12 / 2 / 3", "7 9 6 -5 2\n"},
    {"BigIntegersLeaveIntegerForm", "? 9007199254740992 * 2", "18014398509481984\n"},
    {"StringConcatenation", "? \"ab\" + \"cd\", \"ab  \" - \"cd\"", "abcd abcd  \n"},
    {"Comparisons", "? 1 == 1, 1 != 2, 1 < 2, 2 <= 2, 3 > 2, 2 >= 3", ".T. .T. .T. .T. .T. .F.\n"},
    {"CompareOtherTypes", "? \"a\" < \"b\", \"ab\" == \"ab\", \"a\" == \"ab\", 0d20240101 < 0d20240102, .F. < .T., NIL == NIL, NIL == 1",
     ".T. .T. .F. .T. .T. .T. .F.\n"},
    {"StringsCompareUnsigned", "? CHR(200) > CHR(100)", ".T.\n"},
    {"ArrayEqualityIsIdentity", "a := {1}\nb := a\n? a == b, a == {1}", ".T. .F.\n"},
    {"LogicalOperators", "? .NOT. .T., .T. .AND. .F., .F. .OR. .T., .NOT. 1 == 2 .AND. .T.", ".F. .F. .T. .T.\n"},
    {"OrLooserThanAnd", "? .T. .OR. .F. .AND. .F.", ".T.\n"},
    {"ShortCircuit", "? .F. .AND. UNDEFINED_FN(), .T. .OR. UNDEFINED_FN()", ".F. .T.\n"},
    // Calls.
    {"FunctionNamesAnyCase", "? len(\"abc\"), Len({1})", "3 1\n"},
    {"EntryPointByName", "? v_random(0, 1), V_RANDOM(), V_RANDOM(10) < 10", "26721 13310 .T.\n"},
    {"EmptyPositionIsAbsent", "? V_RANDOM(, 1)", "26721\n"},
    {"LastErrorKeptAndReplaced", "V_LASTERR(1234)\n? V_LASTERR(), V_LASTERR(0), V_LASTERR()", "1234 1234 0\n"},
    {"SetSpareReturnsLastError", "V_LASTERR(7)\n? V_SETSPARE(3)", "7\n"},
    // Helpers.
    {"SpaceReplicate", "? \"[\" + SPACE(3) + \"]\", REPLICATE(\"ab\", 3), LEN(SPACE(-1)), REPLICATE(\"x\", 0)", "[   ] ababab 0 \n"},
    {"ChrAsc", "? ASC(CHR(65)), ASC(\"\"), ASC(CHR(256)), ASC(\"zeta\")", "65 0 0 122\n"},
    {"Len", "? LEN(\"\"), LEN(\"abc\"), LEN({}), LEN({1, 2})", "0 3 0 2\n"},
    {"Substr", "? SUBSTR(\"hello\", 2, 3), SUBSTR(\"hello\", 2), SUBSTR(\"hello\", -3), SUBSTR(\"hello\", -3, 2), SUBSTR(\"hello\", 0, 2)",
     "ell ello llo ll he\n"},
    {"SubstrOutOfRange", "? \"[\" + SUBSTR(\"hello\", 9) + SUBSTR(\"hello\", 2, 0) + SUBSTR(\"hello\", 4, 99) + SUBSTR(\"hi\", -9) + \"]\"",
     "[lohi]\n"},
    {"LeftRight", "? LEFT(\"hello\", 2), RIGHT(\"hello\", 3), LEFT(\"hi\", 9), \"[\" + RIGHT(\"hi\", -1) + \"]\"", "he llo hi []\n"},
    {"StrAsPrinted", "? STR(12) + \"|\" + STR(1.50) + \"|\" + STR(-3) + \"|\" + STR(10 / 4)", "12|1.50|-3|2.5\n"},
    {"HexUnhex", "? HEX(\"AZ\" + CHR(0) + CHR(255)), UNHEX(\"414a\"), LEN(UNHEX(\"\"))", "415A00FF AJ 0\n"},
    {"IntegerToBytes", "? HEX(I2BIN(258)), HEX(I2BIN(-1)), HEX(L2BIN(16909060)), HEX(L2BIN(-2))", "0201 FFFF 04030201 FEFFFFFF\n"},
    {"BytesToInteger", "? BIN2I(UNHEX(\"FFFF\")), BIN2W(UNHEX(\"FFFF\")), BIN2L(UNHEX(\"FEFFFFFF\")), BIN2L(L2BIN(123456)), BIN2I(\"A\")",
     "-1 65535 -2 123456 65\n"},
    {"ArrayOfNils", "? ARRAY(3), ARRAY(0)", "{NIL, NIL, NIL} {}\n"},
    {"Valtype", "? VALTYPE(\"a\"), VALTYPE(1), VALTYPE(.T.), VALTYPE(0d20240101), VALTYPE({}), VALTYPE(NIL), VALTYPE(x)",
     "C N L D A U U\n"},
    {"DtosStod", "? DTOS(0d20240131), \"[\" + DTOS(0d00000000) + \"]\", STOD(\"20240131\"), STOD(\"20241301\"), STOD(\"        \")",
     "20240131 [        ] 0d20240131 0d00000000 0d00000000\n"},
    {"MemoryBlocks",
     "a := MEMALLOC(4)\n? a > 0, HEX(MEMREAD(a, 4)), MEMWRITE(a + 1, \"xy\"), MEMREAD(a, 4) == CHR(0) + \"xy\" + CHR(0)\n"
     "? MEMWRITE(a + 3, \"xy\"), MEMFREE(a), MEMFREE(a), MEMWRITE(a, \"x\")",
     ".T. 00000000 .T. .T.\n.F. .T. .F. .F.\n"},
    {"SleepReturnsNil", "? SLEEP(1), SLEEP(0)", "NIL NIL\n"},
    {"FileSizeOfMissingFile", "? FILESIZE(\"no such file.dbv\"), FERASE(\"no such file.dbv\")", "-1 -1\n"},
};

// The lambda names each test after its row, as in
// Script/LanguageTest.PrintsExpectedOutput/ForInclusive, so a single row can be picked with a
// filter. Without it the tests would be numbered, and the numbers would shift whenever a row is
// inserted.
INSTANTIATE_TEST_SUITE_P(Script, LanguageTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dbv::script
