// Every call script of the corpus (tests/scripts/GROUP/NAME.prg) runs in a
// fresh empty directory against the real file layer and prints exactly
// NAME.out. The corpus is shared with the cross-check that compiles the same
// scripts as xBase programs, so a case lives there as a file, not here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "dbv/clock.h"
#include "dbv/files.h"
#include "dbv/memory.h"
#include "dbv/store.h"
#include "script/interpreter.h"
#include "testing/temp_store.h"

namespace dbv::script {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(DBV_SOURCE_DIR) / "tests" / "scripts";

std::vector<fs::path> corpus_scripts() {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".prg") found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The store resolves names against the working directory, as `dbv run` does.
class InDirectory {
 public:
  explicit InDirectory(const std::string& path) : before_(fs::current_path()) { fs::current_path(path); }
  ~InDirectory() { fs::current_path(before_); }

 private:
  fs::path before_;
};

struct Ran {
  int status;
  std::string out;
  std::string err;
};

Ran run_in_fresh_directory(const std::string& source, const std::string& name) {
  testing::TempDir dir;
  InDirectory inside(dir.path());
  std::unique_ptr<Files> files = NewPosixFiles();
  std::unique_ptr<Clock> clock = NewSystemClock();
  Memory memory;
  std::ostringstream out;
  std::ostringstream err;
  int status;
  {
    Store store(*files, memory, *clock);
    Interpreter interpreter(store, memory);
    status = interpreter.run(source, name, out, err);
  }
  return Ran{status, out.str(), err.str()};
}

class Corpus : public ::testing::TestWithParam<fs::path> {};

TEST_P(Corpus, PrintsItsOutFile) {
  const fs::path& script = GetParam();
  fs::path expected = fs::path(script).replace_extension(".out");
  ASSERT_TRUE(fs::exists(expected)) << expected << " is missing";
  Ran ran = run_in_fresh_directory(slurp(script), script.filename().string());
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out, slurp(expected));
}

TEST(CorpusFiles, EveryOutFileHasItsScript) {
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus, ec)) {
    if (entry.path().extension() != ".out") continue;
    EXPECT_TRUE(fs::exists(fs::path(entry.path()).replace_extension(".prg"))) << entry.path();
  }
  EXPECT_FALSE(corpus_scripts().empty()) << kCorpus;
}

std::string case_name(const ::testing::TestParamInfo<fs::path>& info) {
  std::string name = fs::relative(info.param, kCorpus).replace_extension().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, Corpus, ::testing::ValuesIn(corpus_scripts()), case_name);

}  // namespace
}  // namespace dbv::script
