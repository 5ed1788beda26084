// Reads the shell's input a line at a time: with line editing and history on
// a terminal, plainly otherwise.
#pragma once

#include <optional>
#include <string>

namespace dbv::cli {

class LineReader {
 public:
  LineReader();
  // The next line without its line end; nothing at the end of the input.
  std::optional<std::string> read(const char* prompt);

 private:
  bool interactive_;
};

}  // namespace dbv::cli
