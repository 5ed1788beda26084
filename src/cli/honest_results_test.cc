// What the commands say is either right or loudly wrong: output that could
// not be written fails, counts are exact, a partial export says so in its exit
// status, and each refusal names its real cause.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#ifdef DBV_HAVE_SQLITE
#include <sqlite3.h>
#endif

#include "cli/run_dbv.h"
#include "tools/common/codepage.h"
#include "tools/common/pointer_check.h"

namespace dbv::cli {
namespace {

using test_support::DbvDir;
using test_support::Result;
using Json = nlohmann::json;

// 600 values, one of them 1987, and one released.
constexpr char kScript[] = R"(V_JOURNAL(.F.)
V_USE("MANY")
? HEX(V_REP(1987, SPACE(6)))
gone := V_REP("released", SPACE(6))
? HEX(gone)
V_DELETE(gone)
FOR i := 1 TO 600
  V_REP(REPLICATE("v", 20), SPACE(6))
NEXT
V_CLOSEALL()
)";

// The tests share one directory, built by the script above, so MANY.DBV must stay as it is: damage
// is done to copies under other names. pointers_ holds the lines the script printed, first for the
// value 1987, then for the released one.
class HonestResults : public test_support::SharedDbvDir<HonestResults> {
 public:
  static std::string setup_script() { return kScript; }

 protected:
  // Runs dbv with standard output going where `out` says, under `limit` (a shell line before it).
  static Result to(const std::string& args, const std::string& out, const std::string& limit = "") {
    // The parentheses make a subshell, so a limit set there ends with the command. With the size
    // limit it runs as (ulimit -f 1; dbv dump MANY.DBV >cut.txt 2>stderr.txt).
    std::string command =
        "cd '" + dir_->dir().path() + "' && (" + limit + " '" DBV_CLI_PATH "' " + args + " >" + out + " 2>stderr.txt)";
    int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = dir_->dir().read("stderr.txt");
    return r;
  }
  // A copy of MANY.DBV whose value blocks after the first `keep` carry a type code no value carries.
  static std::size_t damage_blocks(const std::string& name, std::size_t keep) {
    Json dump = Json::parse(dir_->dbv("dump --json MANY.DBV").out);
    std::vector<std::uint8_t> b = dir_->bytes("MANY.DBV");
    std::size_t damaged = 0;
    std::size_t seen = 0;
    for (const Json& r : dump["regions"]) {
      // The kind is tested first, so regions that are not blocks do not use up keep. With keep 2
      // the first two blocks see 0 and 1 and are skipped; the third sees 2 and is damaged.
      if (r["kind"] != "block" || seen++ < keep) continue;
      b[r["offset"].get<std::size_t>() + 5] = 99;
      ++damaged;
    }
    dir_->put(name, b);
    return damaged;
  }
};

// Writes to /dev/full fail for lack of space. A short output such as hello can sit in a buffer
// until the end, so a command has to look for errors after its last flush to pass.
TEST_F(HonestResults, OutputThatCannotBeWrittenFails) {
  ASSERT_EQ(pointers_->size(), 2u) << dir_->script_err();
  dir_->dir().write("hello.prg", "? \"hello\"\n");
  for (const std::string& args : std::vector<std::string>{
           "info MANY.DBV", "info --json MANY.DBV", "check MANY.DBV", "dump MANY.DBV", "dump --json MANY.DBV",
           "get MANY.DBV " + (*pointers_)[0], "export MANY.DBV", "export --format csv MANY.DBV", "run hello.prg"}) {
    SCOPED_TRACE(args);
    Result r = to(args, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("output could not be written"), std::string::npos) << r.err;
  }
  // A file-size limit of one block: the output is cut short, and the command says so.
  for (const char* args : {"dump MANY.DBV", "export MANY.DBV"}) {
    SCOPED_TRACE(args);
    Result r = to(args, "cut.txt", "ulimit -f 1;");
    // A process that exceeds the limit is killed by SIGXFSZ unless it ignores or handles the
    // signal, so status 1 with the message also shows that the command lived to report it.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("output could not be written"), std::string::npos) << r.err;
  }
}

TEST_F(HonestResults, CountsAreExactWhereTheListingIsCapped) {
  std::size_t damaged = damage_blocks("CAPPED.DBV", 0);
  ASSERT_GT(damaged, 500u);
  Result check = dir_->dbv("check --json CAPPED.DBV");
  Json report = Json::parse(check.out);
  // Listed findings plus the count of those left out: 500 listed of 601 would have to report 101
  // more.
  std::size_t all = report["findings"].size() + report["more"].get<std::size_t>();
  EXPECT_EQ(all, damaged);
  Result info = dir_->dbv("info --json CAPPED.DBV");
  EXPECT_EQ(Json::parse(info.out)["findings"], all);
  Result text = dir_->dbv("info CAPPED.DBV");
  // The space after the number keeps 601 from matching a longer number such as 6010.
  EXPECT_NE(text.out.find("findings:        " + std::to_string(all) + " "), std::string::npos) << text.out;
  Result exported = dir_->dbv("export --salvage CAPPED.DBV");
  EXPECT_NE(exported.err.find(std::to_string(all) + " findings"), std::string::npos) << exported.err;
}

// The two blocks left whole give two exported lines, and --salvage changes the exit status but not
// a byte of the output. The undamaged file exits 0, which ties the 3 to the damage.
TEST_F(HonestResults, APartialExportExitsThreeUnlessSalvaging) {
  damage_blocks("PARTIAL.DBV", 2);
  Result partial = dir_->dbv("export PARTIAL.DBV");
  EXPECT_EQ(partial.status, 3);
  EXPECT_NE(partial.err.find("exported, with values that could not be read"), std::string::npos) << partial.err;
  EXPECT_EQ(test_support::lines(partial.out).size(), 2u) << "what can be had is still exported";
  Result salvage = dir_->dbv("export --salvage PARTIAL.DBV");
  EXPECT_EQ(salvage.status, 0);
  EXPECT_EQ(salvage.out, partial.out);
  EXPECT_EQ(dir_->dbv("export MANY.DBV").status, 0);
}

TEST_F(HonestResults, WholeNumbersAreIntegers) {
  Result r = dir_->dbv("export MANY.DBV");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string first = test_support::lines(r.out).at(0);
  // The closing brace is part of the search, so 1987.0 would not match. The script stores 1987
  // first, hence the first line.
  EXPECT_NE(first.find("\"value\":1987}"), std::string::npos) << first;
#ifdef DBV_HAVE_SQLITE
  ASSERT_EQ(dir_->dbv("export --sqlite whole.db MANY.DBV").status, 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir_->dir().file("whole.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT typeof(value), value FROM dbv_values WHERE type = 14", -1, &q, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  // typeof is asked because sqlite3_column_int64 converts: a stored 1987.0 would read as 1987 too.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), "integer");
  EXPECT_EQ(sqlite3_column_int64(q, 1), 1987);
  // sqlite3_close refuses with SQLITE_BUSY while a statement is open, so the query is finalized
  // first.
  sqlite3_finalize(q);
  sqlite3_close(db);
#endif
}

TEST_F(HonestResults, EachRefusalNamesItsCause) {
  std::filesystem::create_directories(dir_->dir().file("sub"));
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  // Offset 16777216 lies far behind the few hundred small values of MANY.DBV, so get has to report
  // the offset and not free space.
  std::string beyond = tools::hex(tools::pointer_text(1u << 24, 5));
  const Case cases[] = {
      {"check sub", 2, "sub: is a directory"},
      {"info sub", 1, "sub: is a directory"},
      {"get MANY.DBV " + beyond, 1, "lies beyond the end of the file"},
      {"run none.prg", 2, "none.prg: no such file"},
      {"nosuch", 2, "unknown command \"nosuch\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = dir_->dbv(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  Result unknown = dir_->dbv("nosuch");
  for (const char* command : {"run", "check", "dump", "export"}) {
    EXPECT_NE(unknown.err.find(command), std::string::npos) << "lists " << command << ": " << unknown.err;
  }
}

// 202020202020 is a well-formed pointer argument, six spaces, so get passes its own checks and
// fails on opening the directory. The cause may stand in either stream, so both are searched.
TEST_F(HonestResults, EveryCommandSaysADirectoryIsOne) {
  std::filesystem::create_directories(dir_->dir().file("folder.DBV"));
  for (const char* args : {"get folder.DBV 202020202020", "repair folder.DBV", "pack folder.DBV --table MANY.DBV",
                           "pack folder.DBV --table MANY.DBV --dry-run", "recover folder.DBV", "dump folder.DBV",
                           "export folder.DBV", "map -o folder.svg folder.DBV"}) {
    Result r = dir_->dbv(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE((r.out + r.err).find("folder.DBV: is a directory"), std::string::npos) << args << "\n" << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("permission denied"), std::string::npos) << args << "\n" << r.out << r.err;
  }
}

TEST_F(HonestResults, RecoverRefusesWhatIsNoDbvFile) {
  std::string noise(3000, '\0');
  // A fixed formula gives the same noise on every run, 13, 151, 38 and so on, so a failure can be
  // repeated.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"EMPTY.DBV", ""}, {"NOISE.DBV", noise}}) {
    dir_->dir().write(name, bytes);
    Result r = dir_->dbv("recover " + name);
    EXPECT_EQ(r.status, 1) << name << r.out;
    EXPECT_NE(r.err.find(name + ": not a DBV file"), std::string::npos) << r.err;
    // The refused file must keep its bytes. EXPECT_TRUE around the comparison keeps 3000 bytes of
    // noise out of a failure message.
    EXPECT_TRUE(dir_->dir().read(name) == bytes) << name;
  }
}

TEST_F(HonestResults, GetSaysItsStringsAreTranscodedFrom437) {
  Result r = dir_->dbv("get --help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("transcoded from code page 437"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace dbv::cli
