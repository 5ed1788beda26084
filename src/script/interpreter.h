// Runs call scripts against a store: the library behind `dbv run` and
// `dbv shell`, and what tests and fuzz targets drive without a process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dbv/item.h"
#include "dbv/memory.h"
#include "dbv/store.h"
#include "script/builtins.h"
#include "script/evaluator.h"

namespace dbv::script {

struct Options {
  // Maps the path FILEHEX, FILESIZE, FILEPUT and FERASE are given before it
  // goes to the store's file services; by default it goes as written.
  std::function<std::string(std::string_view)> resolve_path;
  // How SLEEP waits; by default it really sleeps.
  std::function<void(std::int64_t milliseconds)> sleep;
  // What DATE() returns, as YYYYMMDD; by default the local date.
  std::function<std::string()> today;
  // Turns the text of each string literal into the bytes the script works
  // with (from UTF-8 into a DOS code page, say); by default the bytes as written.
  LiteralEncoder encode_literal;
  // The script's arguments, the array ARGV.
  std::vector<std::string> arguments;
  // Sees every call of a store entry point (and of any unknown name) first;
  // true when it handled the call. Lets a test stand in for an entry point.
  std::function<bool(std::string_view name, Frame& frame)> entry_hook;
  // Once set, a run stops at its next statement with the error "interrupted"
  // (Ctrl-C in the shell). Whoever sets it clears it before the next run.
  const std::atomic<bool>* interrupt = nullptr;
  // Statements and loop rounds a run may take before it is stopped with an
  // error; 0 = no limit.
  std::uint64_t step_limit = 0;
};

enum class Outcome {
  kFinished,    // ran to its end
  kQuit,        // a QUIT statement
  kError,       // the message went to the error stream
  kIncomplete,  // an open FOR or IF or a continued line: more lines are needed
};

class Interpreter {
 public:
  // REQUIRES: the store and the memory it was given outlive the interpreter.
  Interpreter(Store& store, Memory& memory, Options options = {});
  // Empties the arrays that script assignments may have tied into cycles, so
  // that they are freed; copies of them held outside are emptied too.
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // Runs a whole script; the exit status: 0 at its end or on QUIT, 2 on an
  // error, reported on `err` as "NAME:LINE: message".
  int run(std::string_view source, std::string_view name, std::ostream& out, std::ostream& err, int first_line = 1);

  // Runs one more piece of a session, keeping the variables of earlier pieces;
  // a bare expression at its top level prints its value. An incomplete piece
  // is not run and nothing is reported. Its lines are numbered from
  // `first_line` in messages.
  Outcome feed(std::string_view source, std::string_view name, std::ostream& out, std::ostream& err,
               int first_line = 1);

  // NIL for a variable never assigned.
  Item variable(std::string_view name) const;
  // The names of the variables assigned so far, upper case.
  std::vector<std::string> variable_names() const;

 private:
  Outcome execute(std::string_view source, std::string_view name, bool partial, int first_line, std::ostream& out,
                  std::ostream& err);

  Store& store_;
  HostAccess host_;
  std::uint64_t step_limit_;
  const std::atomic<bool>* interrupt_;
  LiteralEncoder encode_literal_;
  std::function<bool(std::string_view, Frame&)> entry_hook_;
  std::map<std::string, Item, std::less<>> variables_;
  ArrayLinks links_;
};

}  // namespace dbv::script
