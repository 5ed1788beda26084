// Reads the shell's input a line at a time: with line editing, history kept
// in a file and tab completion on a terminal, plainly otherwise.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace dbv::cli {

class LineReader {
 public:
  // `history_file`: where history is kept between sessions, "" for nowhere.
  // `names`: what the tab key completes. Failures to keep the history are
  // warnings on `warnings`, once.
  LineReader(std::string history_file, std::function<std::vector<std::string>()> names, std::ostream& warnings);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its line end; nothing at the end of the input or
  // when a Ctrl-C gave the line up (InterruptGuard tells which).
  std::optional<std::string> read(const char* prompt);
  // Adds a whole statement, all its lines in one entry, to the history.
  void remember(const std::string& statement);
  bool interactive() const { return interactive_; }

 private:
  bool interactive_;
  std::string history_file_;
  std::function<std::vector<std::string>()> names_;
  std::ostream& warnings_;
  bool warned_ = false;
};

}  // namespace dbv::cli
