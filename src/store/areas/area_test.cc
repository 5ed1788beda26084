// The area entry points, driven as a user would: sequences of calls, each with
// its expected result and last error.
#include <gtest/gtest.h>

#include "testing/temp_store.h"

namespace dbv::testing {
namespace {

// "@name" in a character argument stands for the temporary directory's file.
struct Step {
  const char* entry;
  std::vector<Item> args;
  // Area numbers in results count from 1; V_USE gives the area it opened, V_SELECT the one that
  // was current before.
  Item expected;
  // V_USE, V_SELECT and their family reset the last error on entry, so an error expected in one
  // step does not carry over to the next.
  int error;
};

// The steps share one store, so each one starts from the areas, aliases and counts that the steps
// before it left behind.
void run_steps(TempStore& s, const std::vector<Step>& steps) {
  int n = 0;
  for (const Step& step : steps) {
    ++n;
    std::vector<Item> args;
    for (const Item& a : step.args) {
      // rfind with position 0 can match only at the start, so an @ further inside a text is passed
      // on unchanged.
      if (a.type() == ItemType::kCharacter && a.text().rfind("@", 0) == 0) {
        args.push_back(C(s.file(a.text().substr(1))));
      } else {
        args.push_back(a);
      }
    }
    Item got = s.call(step.entry, args);
    SCOPED_TRACE("step " + std::to_string(n) + ": " + step.entry);
    // A wrong type ends the run here, since later steps rely on the state this one should have
    // left; the EXPECT checks below let it go on.
    ASSERT_EQ(got.type(), step.expected.type());
    EXPECT_EQ(got.number(), step.expected.number());
    EXPECT_EQ(got.logical(), step.expected.logical());
    EXPECT_EQ(s.last_error(), step.error);
  }
}

struct Scenario {
  // Becomes part of the GoogleTest name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<Step> steps;
};

class AreaScenario : public ::testing::TestWithParam<Scenario> {};

// A new store for each scenario brings the counts back to 10 areas and 3 buffers.
TEST_P(AreaScenario, Runs) {
  TempStore s;
  run_steps(s, GetParam().steps);
}

// In CountsMustFitOneHostBlock the block takes (areas + 1) * 86 + buffers * 1052 bytes: 455 areas
// and 25 buffers make 65516 and fit, 456 areas make 65602 and do not. In
// FewerAreasThanTheCurrentOne, V_SELECT 11 makes the no-area slot, index 10, current; after
// V_FILES 3, allocate_tables lowers it to index 3, again the no-area slot, so V_USE is refused.
// Once there are 10 areas, index 3 is an ordinary area and V_SELECT 7 returns 4. A long alias is
// cut when stored but not when looked up, so "averyverylongalias" finds nothing.
const Scenario kScenarios[] = {
    {"UseCreatesWithDefaultExtension",
     {{"V_USE", {C("@notes")}, N(1), 0},
      {"V_SELECT", {C("notes")}, N(1), 0},
      {"V_USE", {C("@other")}, N(1), 0},  // replaces the file of the current area
      {"V_SELECT", {C("other")}, N(1), 0},
      {"V_SELECT", {C("notes")}, N(0), 0}}},
    {"NewTakesTheLowestClosedArea",
     {{"V_USE", {C("@a"), Nil(), C("NEW")}, N(1), 0},
      {"V_USE", {C("@b"), Nil(), C("new")}, N(2), 0},
      {"V_USE", {C("@c"), Nil(), C("NEWER")}, N(3), 0},
      {"V_CLOSE", {N(2)}, L(true), 0},
      {"V_USE", {C("@d"), Nil(), C("nEw")}, N(2), 0},
      {"V_USE", {C("@e"), Nil(), C("NE")}, N(2), 0}}},
    {"AliasesFoldAndCut",
     {{"V_USE", {C("@x"), C("notes"), C("NEW")}, N(1), 0},
      {"V_USE", {C("@y"), C("averyverylongalias"), C("NEW")}, N(2), 0},
      {"V_USE", {C("@z"), C(""), C("NEW")}, N(3), 0},
      {"V_USE", {C("@w"), N(5), C("NEW")}, N(4), 0},
      {"V_SELECT", {C("Notes")}, N(4), 0},
      {"V_SELECT", {C("AVERYVERYL")}, N(1), 0},
      {"V_SELECT", {C("averyverylongalias")}, N(0), 0},
      {"V_SELECT", {C("NOTE")}, N(0), 0},
      {"V_SELECT", {C("")}, N(2), 0},
      {"V_SELECT", {C("W")}, N(3), 0}}},
    {"SelectFindsAClosedAreaByItsAlias",
     {{"V_USE", {C("@a"), C("one"), C("NEW")}, N(1), 0},
      {"V_USE", {C("@b"), C("two"), C("NEW")}, N(2), 0},
      {"V_CLOSE", {C("one")}, L(true), 0},
      {"V_SELECT", {C("one")}, N(2), 0},
      {"V_SELECT", {}, N(1), 0},
      {"V_CLOSE", {C("one")}, L(false), 0},
      {"V_CLOSE", {C("nobody")}, L(false), 0},
      {"V_CLOSE", {N(11)}, L(false), 0}}},
    {"SelectZeroAndOutOfRange",
     {{"V_FILES", {N(2)}, N(10), 0},
      {"V_USE", {C("@a"), Nil(), C("NEW")}, N(1), 0},
      {"V_SELECT", {N(0)}, N(1), 0},
      {"V_SELECT", {}, N(2), 0},
      {"V_USE", {C("@b"), Nil(), C("NEW")}, N(2), 0},
      {"V_SELECT", {N(0)}, N(2), 8001},
      {"V_SELECT", {}, N(2), 0},
      {"V_SELECT", {N(3)}, N(0), 7402},
      {"V_SELECT", {}, N(3), 0},
      {"V_SELECT", {N(3)}, N(3), 0},
      {"V_USE", {C("@c")}, N(-1), 7402},  // the no-area slot never takes a file
      {"V_USE", {C("@c"), Nil(), C("NEW")}, N(-1), 8001},
      {"V_SELECT", {N(-1)}, N(0), 7402}}},
    {"FilesAndBuffersOnlyWhileNoTables",
     {{"V_FILES", {}, N(10), 0},
      {"V_FILES", {N(20)}, N(10), 0},
      {"V_FILES", {}, N(20), 0},
      {"V_FILES", {N(0)}, N(20), 0},
      {"V_FILES", {}, N(20), 0},
      {"V_USE", {C("@a")}, N(1), 0},
      {"V_FILES", {N(30)}, N(20), 7602},
      {"V_FILES", {}, N(20), 7602},
      {"V_BUFFERS", {N(5)}, N(3), 7603},
      {"V_CLOSEALL", {}, Nil(), 0},
      {"V_FILES", {N(30)}, N(20), 0},
      {"V_BUFFERS", {N(2)}, N(3), 0},
      {"V_BUFFERS", {N(40)}, N(3), 0},
      {"V_BUFFERS", {}, N(25), 0}}},
    {"CountsMustFitOneHostBlock",
     {{"V_FILES", {N(724)}, N(10), 0},
      {"V_FILES", {N(725)}, N(724), 7604},
      {"V_BUFFERS", {N(4)}, N(3), 7605},
      {"V_FILES", {N(455)}, N(724), 0},
      {"V_BUFFERS", {N(25)}, N(3), 0},
      {"V_FILES", {N(456)}, N(455), 7604},
      {"V_FILES", {}, N(455), 0}}},
    {"LastCloseReleasesTheTables",
     {{"V_CLOSE", {}, L(false), 0},
      {"V_CLOSEALL", {}, Nil(), 0},
      {"V_USE", {C("@a")}, N(1), 0},
      {"V_FILES", {N(5)}, N(10), 7602},
      {"V_CLOSE", {}, L(true), 0},
      {"V_FILES", {N(5)}, N(10), 0},
      {"V_USE", {C("@a")}, N(1), 0},
      {"V_USE", {}, N(1), 0},  // closes the current area's file
      {"V_FILES", {}, N(5), 0}}},
    {"FewerAreasThanTheCurrentOne",
     {{"V_SELECT", {N(11)}, N(0), 7402},
      {"V_FILES", {N(3)}, N(10), 0},
      {"V_USE", {C("@a")}, N(-1), 7402},
      {"V_RETRIEVE", {C("      ")}, C(""), 0},
      {"V_REP", {C("x"), C("      ")}, L(false), 7301},
      {"V_CLOSEALL", {}, Nil(), 0},
      {"V_FILES", {N(10)}, N(3), 0},
      {"V_SELECT", {N(7)}, N(4), 0},
      {"V_USE", {C("@b")}, N(7), 0},
      {"V_CLOSEALL", {}, Nil(), 0},
      {"V_FILES", {N(2)}, N(10), 0},
      {"V_USE", {C("@c")}, N(-1), 7402},
      {"V_REP", {C("x"), C("      ")}, L(false), 7301}}},
    {"UseRefusesWhatIsNoDbvFile",
     {{"V_USE", {N(1)}, N(-1), 5006},
      {"V_NEWFILE", {N(1)}, N(-1), 5006},
      {"V_USE", {C("@nodir/x")}, N(-1), 5032},
      {"V_NEWFILE", {C("@nodir/x.dbv")}, N(-1), 5032}}},
};

INSTANTIATE_TEST_SUITE_P(Areas, AreaScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Areas, InvalidHeadersAreRefusedAndLeaveTheAreaClosed) {
  // The length 4 keeps the zero bytes, at which a plain C string would end. The second and third
  // headers each change one byte of DC FA 00 00, the start of a new file. The last file is empty
  // but exists, so V_USE reads it instead of creating one.
  const std::string headers[] = {std::string(83, '\0'), std::string("\xDC\xFA\x01\x00", 4) + std::string(100, 0),
                                 std::string("\xDC\xFB\x00\x00", 4) + std::string(100, 0), ""};
  for (const std::string& bytes : headers) {
    TempStore s;
    s.dir().write("BAD.DBV", bytes);
    EXPECT_EQ(s.call("V_USE", {C(s.file("BAD.DBV")), C("bad")}).number(), -1);
    EXPECT_EQ(s.last_error(), 8102);
    EXPECT_EQ(s.call("V_SELECT", {C("bad")}).number(), 0);  // the alias did not survive
    EXPECT_EQ(s.dir().read("BAD.DBV"), bytes);
  }
}

TEST(Areas, NewFileReplacesAnExistingFileAndKeepsTheNameAsGiven) {
  TempStore s;
  s.dir().write("old", "some bytes");
  EXPECT_EQ(s.call("V_NEWFILE", {C(s.file("old"))}).number(), 0);
  std::string bytes = s.dir().read("old");
  ASSERT_EQ(bytes.size(), 1108u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xDC\xFA\x00\x00", 4));
  // V_USE would have added the extension; a file under that name would mean V_NEWFILE did so too.
  EXPECT_EQ(s.dir().read("old.DBV"), "");
}

// Two stores stand for two programs that open one file, kept in the directory of the first.
TEST(Areas, ExclusiveOpenRefusesASecondOpen) {
  TempStore a;
  TempStore b;
  std::string path = a.file("shared.dbv");
  EXPECT_EQ(a.call("V_USE", {C(path), Nil(), Nil(), L(true)}).number(), 1);
  EXPECT_EQ(b.call("V_USE", {C(path), Nil(), Nil(), L(false)}).number(), -1);
  EXPECT_EQ(b.last_error(), 5327);
  a.call("V_CLOSEALL");
  EXPECT_EQ(b.call("V_USE", {C(path), Nil(), Nil(), L(false)}).number(), 1);
  EXPECT_EQ(a.call("V_USE", {C(path), Nil(), Nil(), L(false)}).number(), 1);
  // open_area first closes a's own handle in area 1, so what refuses the exclusive open is the
  // shared one b still holds. The text R changes the access alone.
  EXPECT_EQ(a.call("V_USE", {C(path), Nil(), Nil(), C("R")}).number(), -1);  // exclusive by default
  EXPECT_EQ(a.last_error(), 5327);
}

// The read-only access applies to the open; create_dbv_file has written the 1108 bytes of a new
// file before that.
TEST(Areas, ReadOnlyUseCreatesAMissingFileFirst) {
  TempStore s;
  EXPECT_EQ(s.call("V_USE", {C(s.file("ro")), Nil(), Nil(), C("r")}).number(), 1);
  EXPECT_EQ(s.dir().read("ro.DBV").size(), 1108u);
}

}  // namespace
}  // namespace dbv::testing
