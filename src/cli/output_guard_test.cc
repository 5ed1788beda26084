// No command writes its output over a file it reads, under whatever name the
// output is given: the file itself, a symbolic or hard link to it, a table
// or the memo file beside a table, an input named in another letter case.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/run_dbv.h"

namespace dbv::cli {
namespace {

using test_support::DbvDir;
using test_support::Result;

constexpr char kValues[] = R"(V_JOURNAL(.F.)
V_USE("NOTES")
? HEX(V_REP("a note", SPACE(6)))
V_CLOSEALL()
)";

// M: NOTE C(6) holding the pointer, BODY M in M.dbt.
constexpr char kWriteTable[] = R"(perl -MXBase -e '
my $t = XBase->create(name => "M.dbf", memofile => "M.dbt", field_names => ["NOTE", "BODY"],
  field_types => ["C", "M"], field_lengths => [6, 10], field_decimals => [0, 0]) or die XBase->errstr;
$t->set_record(0, pack("H*", $ARGV[0]), "a memo") or die $t->errstr;
$t->close;' )";

TEST(OutputGuard, NoOutputIsWrittenOverAnInput) {
  if (std::system("perl -MXBase -e 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "Perl's XBase module is not installed";
  DbvDir dir;
  std::vector<std::string> pointers = test_support::lines(dir.script(kValues));
  ASSERT_EQ(pointers.size(), 1u) << dir.script_err();
  ASSERT_EQ(std::system(("cd '" + dir.dir().path() + "' && " + kWriteTable + " " + pointers[0]).c_str()), 0);
  namespace fs = std::filesystem;
  fs::path at(dir.dir().path());
  fs::create_symlink("NOTES.DBV", at / "link.svg");
  fs::create_hard_link(at / "NOTES.DBV", at / "hard.svg");
  fs::create_symlink("M.dbf", at / "mlink.dbf");
  fs::create_directory(at / "sub");
  const std::string names[] = {"NOTES.DBV", "M.dbf", "M.dbt"};
  std::vector<std::string> before;
  for (const std::string& n : names) before.push_back(dir.dir().read(n));
  const char* commands[] = {
      "map -o NOTES.DBV NOTES.DBV",
      "map -o link.svg NOTES.DBV",
      "map -o hard.svg NOTES.DBV",
      "map -o sub/../NOTES.DBV NOTES.DBV",
      "export NOTES.DBV --sqlite NOTES.DBV",
      "export NOTES.DBV --sqlite link.svg",
      "export NOTES.DBV --table M.dbf --sqlite M.dbf",
      "export NOTES.DBV --table M.dbf --sqlite M.dbt",
      "pack NOTES.DBV --table M.dbf --map M.dbt",
      "pack NOTES.DBV --table M.dbf --map hard.svg",
      "pack NOTES.DBV --table M.dbf --table mlink.dbf",
      "pack NOTES.DBV --table hard.svg",
      "pack NOTES.DBV --table M.dbf --output sub/../NOTES.DBV",
      "pack NOTES.DBV --table M.dbf --output sub/../hard.svg",
      "export NOTES.DBV --table M.dbf --memo M.dbt --sqlite mlink.dbf",
      "import hard.svg NOTES.DBV",
      "import NEW.DBV NOTES.DBV --table M.dbf --output mlink.dbf",
      "import NEW.DBV NOTES.DBV --table M.dbf --output M.dbt",
      // The store takes a name that differs in letter case alone for the file of that name.
      "map -o NOTES.DBV notes.dbv",
      "export notes.dbv --sqlite NOTES.DBV",
      "pack notes.dbv --table M.dbf --map NOTES.DBV",
  };
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    Result r = dir.dbv(command);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("is the input"), std::string::npos) << r.err;
    for (std::size_t i = 0; i < std::size(names); ++i) {
      EXPECT_TRUE(dir.dir().read(names[i]) == before[i]) << names[i];
      dir.dir().write(names[i], before[i]);  // for the next case, through the links the test made
    }
    EXPECT_TRUE(fs::is_symlink(at / "link.svg"));
  }
  // Another file is written as ever.
  EXPECT_EQ(dir.dbv("map -o map.svg NOTES.DBV").status, 0);
}

}  // namespace
}  // namespace dbv::cli
