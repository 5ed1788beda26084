// Test support: runs the built dbv command in a temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "testing/temp_store.h"

namespace dbv::cli::test_support {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class DbvDir {
 public:
  // Runs `dbv ARGS` in the directory (the shell splits ARGS), standard input
  // from `input`; `redirections` go after those of the three streams (2>&-
  // starts it with standard error closed).
  Result dbv(const std::string& args, const std::string& input = "", const std::string& redirections = "") const {
    dir_.write("stdin.txt", input);
    std::string command = "cd '" + dir_.path() + "' && '" DBV_CLI_PATH "' " + args +
                          " <stdin.txt >stdout.txt 2>stderr.txt " + redirections;
    int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = dir_.read("stdout.txt");
    r.err = dir_.read("stderr.txt");
    return r;
  }
  // Runs a call script; its output.
  std::string script(const std::string& source) const {
    dir_.write("script.prg", source);
    Result r = dbv("run script.prg");
    last_script_err_ = r.err;
    return r.out;
  }
  const std::string& script_err() const { return last_script_err_; }

  std::vector<std::uint8_t> bytes(const std::string& name) const {
    std::string s = dir_.read(name);
    return {s.begin(), s.end()};
  }
  void put(const std::string& name, const std::vector<std::uint8_t>& b) const {
    dir_.write(name, std::string(b.begin(), b.end()));
  }
  const dbv::testing::TempDir& dir() const { return dir_; }

 private:
  dbv::testing::TempDir dir_;
  mutable std::string last_script_err_;
};

// Lines of text, the last newline dropped.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// One directory for every test of a suite, made once because the file its
// script writes is slow to make: `Suite::setup_script()` runs there first, and
// `pointers_` holds the lines it printed. A suite that needs more calls this
// SetUpTestSuite from its own.
template <typename Suite>
class SharedDbvDir : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<DbvDir>();
    pointers_ = std::make_unique<std::vector<std::string>>(lines(dir_->script(Suite::setup_script())));
  }
  static void TearDownTestSuite() {
    pointers_.reset();
    dir_.reset();
  }
  static inline std::unique_ptr<DbvDir> dir_;
  static inline std::unique_ptr<std::vector<std::string>> pointers_;
};

}  // namespace dbv::cli::test_support
