// An interpreter over a store whose files refuse every request, for tests of
// the language itself: the entry points that need no file still work.
#pragma once

#include <sstream>
#include <string>

#include "dbv/clock.h"
#include "dbv/files.h"
#include "dbv/memory.h"
#include "dbv/store.h"
#include "script/interpreter.h"
#include "testing/fake_clock.h"
#include "testing/files_wrapper.h"
#include "testing/memory_files.h"

namespace dbv::script {

// No file is there, and none can be made.
class RefusingFiles : public testing::FilesWrapper {
 public:
  RefusingFiles() : FilesWrapper(none_) {}
  int create(std::string_view, int*) override { return dos::kAccessDenied; }

 private:
  testing::MemoryFiles none_;
};

struct ScriptRun {
  int status = 0;
  std::string out;
  std::string err;
};

class ScriptFixture {
 public:
  explicit ScriptFixture(Options options = {})
      : store_(files_, memory_, clock_), interpreter_(store_, memory_, std::move(options)) {}

  ScriptRun run(const std::string& source, const std::string& name = "t.prg") {
    std::ostringstream out;
    std::ostringstream err;
    ScriptRun result;
    result.status = interpreter_.run(source, name, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
  }
  Interpreter& interpreter() { return interpreter_; }
  Memory& memory() { return memory_; }

 private:
  RefusingFiles files_;
  FakeClock clock_;
  Memory memory_;
  Store store_;
  Interpreter interpreter_;
};

}  // namespace dbv::script
