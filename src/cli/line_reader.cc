#include "cli/line_reader.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#ifdef DBV_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace dbv::cli {

LineReader::LineReader() : interactive_(::isatty(STDIN_FILENO) == 1) {}

std::optional<std::string> LineReader::read(const char* prompt) {
#ifdef DBV_HAVE_LIBEDIT
  if (interactive_) {
    char* raw = readline(prompt);
    if (raw == nullptr) return std::nullopt;
    std::string line(raw);
    std::free(raw);
    if (line.find_first_not_of(" \t") != std::string::npos) add_history(line.c_str());
    return line;
  }
#endif
  if (interactive_) std::cout << prompt << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  return line;
}

}  // namespace dbv::cli
