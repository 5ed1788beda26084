/*
 * Builds five fixed tables of statements, operators, helper functions, store entry points and
 * error codes, and turns them into Markdown. Each table is a static inside its accessor, so its
 * rows exist from the first call on and callers share one copy by reference. reference_markdown()
 * walks the tables in turn and passes their text through code_cell() or text_cell(), which escape
 * the character that would split a table row. The name lists take another path: function_names()
 * asks the builtins and the store directly, and completion_names() adds keywords and variables to
 * that. No call has to come before another.
 */
#include "script/language.h"

#include <algorithm>

#include "dbv/store.h"
#include "script/builtins.h"

namespace dbv::script {

// Not every row is a keyword: symbols such as := and the forms e, ; and * have rows too, so the
// name column cannot serve as a keyword list. The form column has to show the block words, such as
// ELSEIF, STEP and ENDDO, because the reference test searches the joined forms for them.
const std::vector<LanguageEntry>& statements() {
  // Built once, on the first call, even when several threads arrive together. The fields are
  // string_views onto string literals, which live as long as the program; a row made from a
  // temporary string would dangle. In the first FOR example i takes the values 10, 7, 4 and 1: the
  // limit is inclusive, and the next value, -2, ends the loop.
  static const std::vector<LanguageEntry> table = {
      {"?", "? e1, e2, ...", "prints the values separated by one blank, then a newline; alone, an empty line",
       "? \"total\", 1 + 2"},
      {"??", "?? e1, e2, ...", "prints the values without the newline", "?? \"no newline\"\n?"},
      {":=", "name := e, a[i] := e, a[i][j] := e", "assigns a variable or an array element (from 1)",
       "a := {1, {2}}\na[2][1] := 3"},
      {"+=", "name += e, -=, *=, /=", "applies the operator to the variable or element and assigns the result",
       "n := 1\nn += 2\ns := \"a\"\ns += \"b\""},
      {"++", "++name, name++, --name, name--", "adds or subtracts 1 (a date moves by a day)", "n := 1\nn++\n--n"},
      {"IF", "IF e ... [ELSEIF e ...] [ELSE ...] ENDIF", "runs the first branch whose condition holds",
       "x := 2\nIF x == 1\n? \"one\"\nELSEIF x == 2\n? \"two\"\nELSE\n? \"more\"\nENDIF"},
      {"FOR", "FOR name := e1 TO e2 [STEP e3] ... NEXT [name]",
       "counts inclusively; the limit and the step are evaluated again at every pass",
       "FOR i := 10 TO 1 STEP -3\n?? i, \"\"\nNEXT"},
      {"DO WHILE", "DO WHILE e ... ENDDO", "repeats while the condition holds", "n := 3\nDO WHILE n > 0\nn--\nENDDO"},
      {"EXIT", "EXIT", "leaves the innermost FOR or DO WHILE", "DO WHILE .T.\nEXIT\nENDDO"},
      {"LOOP", "LOOP", "starts the next pass of the innermost FOR or DO WHILE",
       "FOR i := 1 TO 3\nIF i == 2\nLOOP\nENDIF\n?? i\nNEXT"},
      {"QUIT", "QUIT", "ends the script (exit status 0)", "IF .F.\nQUIT\nENDIF"},
      {"e", "e", "a bare expression is evaluated and its value discarded (the shell prints it)", "V_RANDOM(10)"},
      {";", "... ;", "a line ending in ; continues on the next", "x := 1 + ;\n  2"},
      {"*", "* text, // text, && text", "comments: a line starting with *, the rest of a line after // or &&",
       "* a comment\nx := 1 // the rest too"},
  };
  // The reference stays valid until static objects are destroyed at exit, so a caller may keep it
  // or take its address, as the reference test does.
  return table;
}

// Names repeat here: - stands once for negation and once for subtraction, and * also names the
// comment row of statements(). A lookup by name has to expect more than one row.
const std::vector<LanguageEntry>& operators() {
  // The reference prints the rows in this order under the words "tightest first", so the order is
  // part of the content. Behind the examples: 2024 is a leap year, so 0d20240228 + 1 is 29
  // February and 0d20240301 - 0d20240228 is 2. With a := 8, a / 2 shows two decimals, 4.00, while
  // the constants 8 / 2 give the integer 4.
  static const std::vector<LanguageEntry> table = {
      {"-", "-e", "negation", "? -(2 + 1)"},
      {"*", "a * b", "multiplication", "? 2 * 3"},
      {"/", "a / b",
       "division, with two decimals (of two integer constants that divide whole: an integer); by zero an "
       "error",
       "a := 8\n? a / 2, 8 / 2"},
      {"%", "a % b",
       "remainder with the sign of the dividend, with two decimals (of two integer constants: an integer)",
       "a := -7\n? a % 3, -7 % 3"},
      {"+", "a + b", "addition; concatenation of strings; a date plus days is a date",
       "? \"ab\" + \"c\", 0d20240228 + 1"},
      {"-", "a - b",
       "subtraction; a string's trailing blanks move to the end; a date minus days is a date, "
       "minus a date the days between",
       "? 0d20240301 - 0d20240228"},
      {"$", "a $ b", "true when the string a occurs in b (never for an empty a)", "? \"b\" $ \"abc\""},
      {"==", "a == b", "equal (arrays: the same array; NIL equals only NIL)", "? \"a\" == \"a\""},
      {"!=", "a != b", "not equal", "? 1 != 2"},
      {"<", "a < b", "less (numbers, strings by unsigned bytes, dates, logicals)", "? \"a\" < \"b\""},
      {"<=", "a <= b", "less or equal", "? 1 <= 1"},
      {">", "a > b", "greater", "? 0d20240102 > 0d20240101"},
      {">=", "a >= b", "greater or equal", "? 2 >= 3"},
      {".NOT.", ".NOT. e", "logical negation", "? .NOT. .F."},
      {".AND.", "a .AND. b", "logical and; b is not evaluated when a is false", "? .T. .AND. .F."},
      {".OR.", "a .OR. b", "logical or; b is not evaluated when a is true", "? .F. .OR. .T."},
      {"( )", "(e)", "grouping", "? (1 + 2) * 3"},
      {"[ ]", "a[i], a[i][j], a[i, j]", "array element, from 1", "a := {{1, 2}}\n? a[1][2], a[1, 2]"},
      {"{ }", "{e1, e2, ...}", "a new array", "? {1, \"a\", {}}"},
      {"@", "f(@name)", "passes a variable by reference to an entry point", "a := ARRAY(1)\nV_LOADARR(@a)"},
  };
  return table;
}

// A new builtin needs a row here with an example that runs on its own, or the reference test
// fails. An alias needs its own row as well, as RTRIM has beside TRIM, because the names are
// compared one by one and the number of rows is checked too.
const std::vector<LanguageEntry>& functions() {
  // Behind some examples: 258 is 0x0102, so I2BIN, low byte first, shows as 0201, and L2BIN(-2) as
  // FEFFFFFF. The bytes FFFF read as -1 through BIN2I and as 65535 through BIN2W. ROUND(125, -1)
  // goes away from zero to 130. MOD(-7, 3) takes the sign of 3 and gives 2, where the operator %
  // gives -1. The FILESIZE and FERASE examples need no file, since both answer -1 for a missing
  // one.
  static const std::vector<LanguageEntry> table = {
      {"SPACE", "SPACE(n)", "n blanks", "? \"[\" + SPACE(2) + \"]\""},
      {"REPLICATE", "REPLICATE(s, n)", "s repeated n times", "? REPLICATE(\"ab\", 3)"},
      {"CHR", "CHR(n)", "the byte n (modulo 256)", "? CHR(65)"},
      {"ASC", "ASC(s)", "the first byte of s, 0 for \"\"", "? ASC(\"A\")"},
      {"LEN", "LEN(s or a)", "the bytes of a string, the elements of an array", "? LEN(\"abc\"), LEN({1})"},
      {"SUBSTR", "SUBSTR(s, start [, count])", "part of s from start (negative: from the end)",
       "? SUBSTR(\"hello\", 2, 3)"},
      {"LEFT", "LEFT(s, n)", "the first n bytes", "? LEFT(\"hello\", 2)"},
      {"RIGHT", "RIGHT(s, n)", "the last n bytes", "? RIGHT(\"hello\", 3)"},
      {"STR", "STR(n)", "the number as ? prints it", "? STR(1.50) + \"|\""},
      {"ARRAY", "ARRAY(n)", "an array of n NILs (at most 4096)", "? ARRAY(2)"},
      {"VALTYPE", "VALTYPE(x)", "C, M, N, L, D, A or U", "? VALTYPE(\"a\"), VALTYPE(NIL)"},
      {"DTOS", "DTOS(d)", "the date as YYYYMMDD, eight blanks for the empty date", "? DTOS(0d20240131)"},
      {"STOD", "STOD(s)", "the date YYYYMMDD (the first eight bytes of s) spells, the empty date when none",
       "? STOD(\"20240131\")"},
      {"DATE", "DATE()", "today's date", "? VALTYPE(DATE())"},
      {"UPPER", "UPPER(s)", "s with a to z in upper case", "? UPPER(\"abc\")"},
      {"LOWER", "LOWER(s)", "s with A to Z in lower case", "? LOWER(\"ABC\")"},
      {"TRIM", "TRIM(s)", "s without trailing blanks", "? TRIM(\"a  \") + \"|\""},
      {"RTRIM", "RTRIM(s)", "the same as TRIM", "? RTRIM(\"a  \") + \"|\""},
      {"LTRIM", "LTRIM(s)", "s without leading blanks, tabs, line feeds and carriage returns", "? LTRIM(\"  a\")"},
      {"ALLTRIM", "ALLTRIM(s)", "LTRIM and RTRIM together", "? \"|\" + ALLTRIM(\"  a  \") + \"|\""},
      {"AT", "AT(needle, s)", "the position of needle in s from 1, 0 when absent", "? AT(\"c\", \"abc\")"},
      {"STRTRAN", "STRTRAN(s, from [, to])", "s with every from replaced by to (by \"\" when absent)",
       "? STRTRAN(\"a-b-c\", \"-\", \"+\")"},
      {"PADR", "PADR(x, n [, fill])",
       "the string, number or date (MM/DD/YY) x cut or padded on the right to n bytes (an empty fill pads with zero "
       "bytes; a number read back from a value block shows two decimals); \"\" for any other x",
       "? PADR(\"ab\", 4, \"*\")"},
      {"PADL", "PADL(x, n [, fill])", "the same, padded on the left (cut on the right)", "? PADL(12, 5)"},
      {"EMPTY", "EMPTY(x)", "true for \"\", blanks, 0, .F., the empty date, NIL and {}", "? EMPTY(\"  \"), EMPTY({1})"},
      {"INT", "INT(n)", "n without its fraction, toward zero", "? INT(-2.7)"},
      {"ABS", "ABS(n)", "n without its sign", "? ABS(-1.50)"},
      {"ROUND", "ROUND(n, d)", "n rounded half away from zero to d decimals (negative d: tens, hundreds...)",
       "? ROUND(2.345, 2), ROUND(125, -1)"},
      {"MIN", "MIN(a, b)", "the smaller of two numbers, dates or logicals; on a tie, a", "? MIN(2, 1.50)"},
      {"MAX", "MAX(a, b)", "the larger; on a tie, a", "? MAX(0d20240101, 0d20230101)"},
      {"MOD", "MOD(a, b)", "the remainder with the sign of b, two decimals; a when b is 0", "? MOD(-7, 3)"},
      {"VAL", "VAL(s)",
       "the number the leading blanks (as LTRIM skips them), sign, digits and point of s spell, "
       "converted as xBase converts them; decimals as written after the first point; infinite beyond the largest "
       "double",
       "? VAL(\" 12.50 kg\")"},
      {"AADD", "AADD(a, x)", "appends x to the array a; returns x", "a := {}\n? AADD(a, 1), a"},
      {"ASIZE", "ASIZE(a, n)", "makes a n elements long (new ones NIL); returns a", "? ASIZE({1, 2, 3}, 2)"},
      {"ACLONE", "ACLONE(a)", "a copy of a and of the arrays inside it", "a := {{1}}\nb := ACLONE(a)\n? a[1] == b[1]"},
      {"HEX", "HEX(s)", "the bytes of s as upper-case hexadecimal", "? HEX(\"AZ\")"},
      {"UNHEX", "UNHEX(h)", "the bytes the hexadecimal text h spells", "? UNHEX(\"414A\")"},
      {"I2BIN", "I2BIN(n)", "n as 2 bytes, least significant first", "? HEX(I2BIN(258))"},
      {"L2BIN", "L2BIN(n)", "n as 4 bytes, least significant first", "? HEX(L2BIN(-2))"},
      {"BIN2I", "BIN2I(s)", "the first 2 bytes of s as a signed number", "? BIN2I(UNHEX(\"FFFF\"))"},
      {"BIN2W", "BIN2W(s)", "the first 2 bytes of s as an unsigned number", "? BIN2W(UNHEX(\"FFFF\"))"},
      {"BIN2L", "BIN2L(s)", "the first 4 bytes of s as a signed number", "? BIN2L(L2BIN(-5))"},
      {"FILEHEX", "FILEHEX(path, offset, count)", "hex of up to count bytes of a file from offset",
       "? \"[\" + FILEHEX(\"NONE.DBV\", 0, 4) + \"]\""},
      {"FILESIZE", "FILESIZE(path)", "the file's size in bytes, -1 when it does not exist", "? FILESIZE(\"NONE.DBV\")"},
      {"FERASE", "FERASE(path)", "0 when the file was removed, -1 otherwise", "? FERASE(\"NONE.DBV\")"},
      {"FILEPUT", "FILEPUT(path, offset, s)",
       "writes s into a file at offset (creating it); the bytes written, -1 on "
       "failure",
       "? FILEPUT(\"NO/SUCH/DIR\", 0, \"x\")"},
      {"MEMALLOC", "MEMALLOC(n)", "the address of a new zero-filled host memory block of n bytes",
       "a := MEMALLOC(4)\nMEMFREE(a)"},
      {"MEMWRITE", "MEMWRITE(address, s)", "writes s at address; .F. outside any block",
       "a := MEMALLOC(4)\n? MEMWRITE(a + 1, \"xy\")\nMEMFREE(a)"},
      {"MEMREAD", "MEMREAD(address, n)", "n bytes from address", "a := MEMALLOC(2)\n? HEX(MEMREAD(a, 2))\nMEMFREE(a)"},
      {"MEMFREE", "MEMFREE(address)", "releases the block that begins at address; .T. when there was one",
       "? MEMFREE(1)"},
      {"SLEEP", "SLEEP(ms)", "waits ms milliseconds", "SLEEP(1)"},
  };
  return table;
}

// The errors column is prose that a test also reads: each group of four digits in it must be a
// code listed in error_codes(). V_RET refers to V_RETRIEVE in words and so holds no number to
// check.
const std::vector<EntryPointEntry>& entry_points() {
  // Many examples pass a blank pointer, SPACE(6), or no argument, so that they run without an open
  // file. Failure does not stop them either: the V_NEWFILE example asks for a directory that does
  // not exist and prints whether the result differs from 0. The codes listed are base codes, so a
  // script may read 5027 where the V_USE row says 5007.
  static const std::vector<EntryPointEntry> table = {
      {"V_LASTERR", "[code]", "the last error code as it was; a given code then replaces it (0 clears)", "",
       "? V_LASTERR(0)"},
      {"V_SETSPARE", "[n]", "the last error code; n is recorded and used by nothing", "", "? V_SETSPARE(1)"},
      {"V_RANDOM", "[modulus], [seed]", "the next pseudo-random number below the modulus (kept between calls)", "",
       "? V_RANDOM(10) < 10"},
      {"V_NEWFILE", "name", "0 when an empty DBV file of that exact name was created, else the error code",
       "5002, 5003, 5005, 5301", "? V_NEWFILE(\"NO/SUCH/DIR/X.DBV\") != 0"},
      {"V_USE", "name, [alias], [\"NEW\"], [exclusive .T./.F. or \"R\" read-only]",
       "the area (from 1) the file is now open in (created when missing, .DBV added), or -1; without arguments closes "
       "the current area's file and returns its number",
       "5002, 5003, 5005, 5006, 5007, 5301, 7604, 7605, 8001, 8102, 8111, 8112", "? V_USE(1)"},
      {"V_SELECT", "[alias or area; 0 the first free area]", "the area that was current before, 0 on failure",
       "7402, 8001", "? V_SELECT()"},
      {"V_CLOSE", "[alias or area]", ".T. when a file was closed", "", "? V_CLOSE()"},
      {"V_CLOSEALL", "", "nothing; writes everything and closes every file", "", "V_CLOSEALL()"},
      {"V_FILES", "[count]", "the number of areas before the call; changes it while no file is open", "7602, 7604",
       "? V_FILES()"},
      {"V_BUFFERS", "[count, 3 to 25]",
       "the number of tree node buffers before the call; changes it while no file is "
       "open",
       "7603, 7605", "? V_BUFFERS()"},
      {"V_LOCKWAIT", "[seconds]", "the header lock's time-out before the call (0 waits without limit)", "",
       "? V_LOCKWAIT()"},
      {"V_COMMIT", "[.T./.F.]", "whether every flush ends with a commit of the files, before the call", "",
       "? V_COMMIT()"},
      {"V_JOURNAL", "[.T./.F.]", "whether operations go through the journal file beside the DBV file, before the call",
       "", "? V_JOURNAL()"},
      {"V_JCOMMIT", "[.T./.F.]",
       "whether a durable operation commits its journal alone, the DBV file only when the "
       "journal's chain ends (off: the file too, with every operation), before the call",
       "", "? V_JCOMMIT()"},
      {"V_FLOCK", "[alias or area]", ".T. when the area's file is now held under a whole-file lock", "5201, 7401, 8201",
       "? V_FLOCK()"},
      {"V_FUNLOCK", "[alias or area]", ".T. when the argument named an area; releases its whole-file lock", "7401",
       "? V_FUNLOCK()"},
      {"V_NEXTCNT", "pointer", "the update counter the next store through the pointer gives its block", "6201, 6202",
       "? VALTYPE(V_NEXTCNT(SPACE(6)))"},
      {"V_REP", "value, pointer, [alias or area], [type letter]",
       "the new six-character pointer (six blanks for an empty value or a block not stored), .F. when refused",
       "5201, 6201, 6202, 6203, 6204, 6207, 6211, 6213, 6214, 6215, 6301, 6302, 6401, 6402, 7101, 7102, 7103, 7201, "
       "7202, 7301, 7307, 7401, 8201, 9002, 9003",
       "? V_REP(\"text\", SPACE(6))"},
      {"V_RETRIEVE", "pointer, [alias or area], [start], [count]",
       "the value with its own type, or part of a string; \"\" for a blank pointer or on failure",
       "5201, 6201, 6202, 6203, 6207, 6211, 6213, 6214, 6215, 6402, 6501, 7201, 7202, 7307, 7401, 7702, 8201, 8301, "
       "8401, 8402",
       "? V_RETRIEVE(SPACE(6))"},
      {"V_RET", "as V_RETRIEVE", "as V_RETRIEVE (a second name)", "as V_RETRIEVE", "? V_RET(SPACE(6))"},
      {"V_READELEM", "[pointer]", "one element of the current area's file at the pointer, or \"fadc*aafd\"", "",
       "? VALTYPE(V_READELEM())"},
      {"V_DELETE", "pointer, [alias or area]", "\"\" when the value was released or the pointer blank, .F. otherwise",
       "5201, 6201, 6202, 6203, 6207, 6211, 6213, 6214, 6215, 7102, 7202, 7307, 7401, 8201, 9002, 9003",
       "? V_DELETE(SPACE(6))"},
      {"V_ARRSTART", "pointer",
       "the element count of a stored array, leaving the file at its first element; 0 for a "
       "blank pointer, -1 on failure",
       "5201, 6201, 6202, 6203, 6207, 6211, 6213, 6214, 6215, 7307, 8201, 8301", "? V_ARRSTART(SPACE(6))"},
      {"V_LOADARR", "@array", "nothing; fills the array's elements from the current area's file position", "4001",
       "a := ARRAY(1)\nV_LOADARR(@a)"},
  };
  return table;
}

// Rows marked "+ 10 x DOS error" give a base. DOS error 2, file not found, makes 5007 + 10 x 2 =
// 5027, and 5, access denied, makes 5057. Code 8201 adds the DOS error without the factor, so
// error 5 makes 8206. A search for the exact number V_LASTERR() returned therefore finds no row
// for such sums; the base has to be worked out first.
const std::vector<ErrorCodeEntry>& error_codes() {
  // Keep the rows ascending by code: the reference prints them as they stand, and the test
  // compares sets, which ignore order. Adjacent string literals are joined into one, so a meaning
  // split over two source lines needs its own blank at the break.
  static const std::vector<ErrorCodeEntry> table = {
      {4001, "no memory for the read buffer of a long stored string; the elements not yet read keep their values. "
             "From any entry point: no memory for what the call needed; the operation is undone whole"},
      {5002, "+ 10 x DOS error: creating a new DBV file failed"},
      {5003, "+ 10 x DOS error: opening the newly created file for writing failed"},
      {5005, "+ 10 x DOS error: writing the 1108 bytes of a new file wrote fewer"},
      {5006, "the file name given to V_USE is not a string"},
      {5007, "+ 10 x DOS error: opening the DBV file failed (5027: not found, 5057: access denied)"},
      {5201, "the header lock was not obtained within the V_LOCKWAIT time-out"},
      {5301, "no memory for the image of a new file"},
      {6201, "a character of the pointer lacks its top bit (and the pointer is not six blanks)"},
      {6202, "the pointer's sixth character lacks one of its three top bits"},
      {6203, "the pointer is not a string"},
      {6204, "the pointer designates a block that may not be replaced (type code 21)"},
      {6207, "the block's update counter differs from the pointer's: the pointer is out of date"},
      {6211, "the block's type code is not one the store knows"},
      {6213, "the pointer designates free space"},
      {6214, "the block would end beyond the end of the file"},
      {6215, "the block's stored length is negative"},
      {6301, "the type letter names no storable type"},
      {6302, "the value is of no storable type and no type letter is given"},
      {6401, "a structured record does not begin with its signature"},
      {6402, "a structured record lies outside the host memory blocks"},
      {6501, "a partial read would return more than 65535 bytes"},
      {7101, "writing a value block wrote fewer bytes than asked"},
      {7102, "a tree node, header, free tag or commit was not written"},
      {7103, "a block would end beyond 2^31 - 1 bytes, or is larger than one operation may write through the journal "
             "(255 MiB)"},
      {7201, "+ 10 x DOS error: reading a value's bytes failed"},
      {7202, "a tree node or a block's neighbours could not be read"},
      {7301, "the area has no open file, or no file is open at all"},
      {7307, "the current area holds no open file, or its header lacks the signature"},
      {7401, "the area argument names no area"},
      {7402, "the area number given to V_SELECT is out of range"},
      {7602, "V_FILES while files are open"},
      {7603, "V_BUFFERS while files are open"},
      {7604, "the tables for that many areas would pass 65535 bytes"},
      {7605, "the tables for that many buffers would pass 65535 bytes"},
      {7702, "a partial read starts behind the end of the value"},
      {8001, "no free area"},
      {8102, "the file does not begin with a valid DBV header"},
      {8111, "the file is longer than 2^31 - 1 bytes"},
      {8112, "a live journal holds operations the file lacks, and cannot be applied here"},
      {8201, "+ DOS error: the header could not be read again after the lock was taken"},
      {8301, "the block holds a value that V_RETRIEVE cannot return (an array: use V_ARRSTART and V_LOADARR)"},
      {8401, "a structured record is read without the address to fill"},
      {8402, "a stored record does not fit its destination"},
      {9002, "the free space after a released block is missing from the free-space tree"},
      {9003, "the free-space tree is full (its five-level root would have to split)"},
  };
  return table;
}

// Reads builtin_names() and Store::entry_names() rather than the tables above, so the list follows
// what those two report and not what is described here. Their order is kept, and nothing is sorted
// or dropped.
std::vector<std::string> function_names() {
  std::vector<std::string> names;
  // Builds an owning string from each view, so the result does not depend on the storage behind
  // the views.
  for (std::string_view name : builtin_names()) names.emplace_back(name);
  for (std::string_view name : Store::entry_names()) names.emplace_back(name);
  return names;
}

// The result is a snapshot: the variables are copied, and one assigned later appears only after
// another call. Comparison is by bytes and so case-sensitive; names in upper case, as
// Interpreter::variable_names() gives them, merge with the upper-case names listed here. With the
// variables N and LEN, LEN appears once, because it is a helper function too.
std::vector<std::string> completion_names(const std::vector<std::string>& variables) {
  std::vector<std::string> names = function_names();
  // Written out by hand because the names in statements() do not suit completion word by word:
  // they include symbols such as := and the two-word DO WHILE, and lack inner words such as TO,
  // STEP and ENDIF. A new keyword has to be added here as well as in the table.
  for (const char* word : {"IF", "ELSEIF", "ELSE", "ENDIF", "FOR", "TO", "STEP", "NEXT", "DO", "WHILE", "ENDDO", "EXIT",
                           "LOOP", "QUIT", "NIL"}) {
    names.emplace_back(word);
  }
  names.insert(names.end(), variables.begin(), variables.end());
  // The sort has to come before unique(), which compares neighbours only; a variable that shares a
  // function's name would otherwise stay in the list twice.
  std::sort(names.begin(), names.end());
  // unique() moves the kept names to the front and returns where they end; erase() then cuts off
  // the leftovers behind them.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

namespace {

// A cell of a Markdown table: code spans, one per line of the text.
std::string code_cell(std::string_view text) {
  // For the three characters a, newline, b: the first round takes position 0 up to 1 and sets
  // start to 2; the second adds the break tag, takes 2 up to 3 and sets start to 4, past the size
  // of 3. The text must hold no backtick, since that would close its code span early.
  std::string out;
  std::size_t start = 0;
  // The comparison includes equality, so a round also runs with start at the size, where substr()
  // still accepts the position. An empty text thus yields one empty code span, and a text ending
  // in a newline gets an empty last one.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    // Without a further newline the line runs to the end of the text, and start then becomes size
    // + 1, which ends the loop.
    if (end == std::string_view::npos) end = text.size();
    // A table row must stay on one Markdown line, so a line break turns into a tag. After the
    // first round out holds at least two backticks, even when that line was empty, so the test is
    // false for the first line only.
    if (!out.empty()) out += "<br>";
    std::string line(text.substr(start, end - start));
    std::string escaped;
    // A bare | separates cells even inside a code span. The STR example contains one and would
    // spread over an extra column without the backslash.
    for (char c : line) escaped += c == '|' ? std::string("\\|") : std::string(1, c);
    out += "`" + escaped + "`";
    start = end + 1;
  }
  return out;
}

// Escapes only |, for prose cells. Other Markdown passes through as written, and a newline would
// end the table row, so meanings, arguments and results have to be single-line texts. An empty
// text gives an empty cell.
std::string text_cell(std::string_view text) {
  std::string out;
  for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return out;
}

}  // namespace

// Depends on nothing but the tables, so the same tables give the same bytes each time; the
// reference test relies on this when it compares the result with the manual. A change to a heading
// or a row therefore also calls for a regenerated manual.
std::string reference_markdown() {
  std::string out;
  // The separator line must have as many columns as the header above it, or Markdown does not see
  // a table. That is three here, five for the entry points and two for the error codes.
  out += "### Statements\n\n| statement | meaning | example |\n|---|---|---|\n";
  for (const LanguageEntry& s : statements()) {
    out += "| " + code_cell(s.form) + " | " + text_cell(s.meaning) + " | " + code_cell(s.example) + " |\n";
  }
  // The leading newline makes the blank line between the last row above and this heading, as in
  // the sections that follow.
  out += "\n### Operators, tightest first\n\n| operator | meaning | example |\n|---|---|---|\n";
  for (const LanguageEntry& o : operators()) {
    out += "| " + code_cell(o.form) + " | " + text_cell(o.meaning) + " | " + code_cell(o.example) + " |\n";
  }
  out += "\n### Functions\n\n| function | result | example |\n|---|---|---|\n";
  for (const LanguageEntry& f : functions()) {
    out += "| " + code_cell(f.form) + " | " + text_cell(f.meaning) + " | " + code_cell(f.example) + " |\n";
  }
  // States the rules shared by the whole table, so that the rows need not repeat them. The
  // brackets it explains are those in the takes column. The string ends with the header and
  // separator of the five-column table, so the rows must follow directly.
  out += "\n### Entry points of the store\n\n"
         "Arguments are positional; [brackets] mark optional ones, and an argument of another type than the one "
         "named counts as absent. An entry point never stops a script: it reports a failure only by leaving an "
         "error code for `V_LASTERR()` and returning its neutral result.\n\n"
         "| entry point | takes | returns | error codes it can leave | example |\n|---|---|---|---|---|\n";
  for (const EntryPointEntry& e : entry_points()) {
    // The name goes between backticks without code_cell(), so it must hold no |. An empty errors
    // field is printed as "none", while an empty takes field, as for V_CLOSEALL, leaves its cell
    // blank.
    out += "| `" + std::string(e.name) + "` | " + text_cell(e.takes) + " | " + text_cell(e.returns) + " | " +
           (e.errors.empty() ? std::string("none") : text_cell(e.errors)) + " | " + code_cell(e.example) + " |\n";
  }
  out += "\n### Error codes\n\n| code | meaning |\n|---|---|\n";
  for (const ErrorCodeEntry& e : error_codes()) {
    // Base codes are printed bare: the row for 5007 shows 5007, and only its meaning tells how the
    // DOS error is added.
    out += "| " + std::to_string(e.code) + " | " + text_cell(e.meaning) + " |\n";
  }
  return out;
}

}  // namespace dbv::script
