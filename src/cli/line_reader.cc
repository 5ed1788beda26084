/*
 * Hands out input lines, through libedit where it is built in and standard input is a terminal,
 * and through std::getline otherwise. The editor's callbacks carry no context, so the constructor
 * leaves the reader and its name source in file-level pointers: completion serves the reader built
 * last, and the destructor clears them only if they are still its own. The history is loaded on
 * construction and written out again with each statement remembered.
 */
#include "cli/line_reader.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#ifdef DBV_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

#include "host/terminal.h"

namespace dbv::cli {

namespace {

constexpr int kHistoryLength = 1000;

#ifdef DBV_HAVE_LIBEDIT
// The completion callbacks of the line editor are plain functions.
LineReader* completing = nullptr;
std::function<std::vector<std::string>()>* completion_names = nullptr;
std::vector<std::string> candidates;

// The editor calls this with state 0 first and then again until it returns null. The first call
// builds the list and each call hands out one entry, as a malloc'd copy because the editor frees
// it.
char* next_candidate(const char* text, int state) {
  static std::size_t next = 0;
  if (state == 0) {
    next = 0;
    candidates.clear();
    std::string typed(text);
    // Names are offered in the case being typed: with a name V_REP, "v_r" offers v_rep and "V_r"
    // offers V_REP. Only the typed side is raised for the comparison, so the names must be in
    // upper case to match.
    bool lower = !typed.empty();
    for (char c : typed) lower = lower && !std::isupper(static_cast<unsigned char>(c));
    for (const std::string& name : (*completion_names)()) {
      if (name.size() < typed.size()) continue;
      bool match = true;
      for (std::size_t i = 0; i < typed.size() && match; ++i) {
        match = std::toupper(static_cast<unsigned char>(typed[i])) == static_cast<unsigned char>(name[i]);
      }
      if (!match) continue;
      std::string shown = name;
      if (lower) {
        for (char& c : shown) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      candidates.push_back(shown);
    }
  }
  if (next >= candidates.size()) return nullptr;
  return strdup(candidates[next++].c_str());
}

char** complete(const char* text, int, int) {
  rl_attempted_completion_over = 1;  // never fall back to file names
  return rl_completion_matches(text, next_candidate);
}
#endif

}  // namespace

LineReader::LineReader(std::string history_file, std::function<std::vector<std::string>()> names,
                       std::ostream& warnings)
    : interactive_(host::stdin_is_terminal()),
      history_file_(std::move(history_file)),
      names_(std::move(names)),
      warnings_(warnings) {
#ifdef DBV_HAVE_LIBEDIT
  if (interactive_) {
    using_history();
    stifle_history(kHistoryLength);
    if (!history_file_.empty()) read_history(history_file_.c_str());
    completing = this;
    completion_names = &names_;
    rl_attempted_completion_function = complete;
    // Keeps the editor from adding a space after a completed name.
    rl_completion_append_character = '\0';
  }
#endif
}

LineReader::~LineReader() {
#ifdef DBV_HAVE_LIBEDIT
  if (completing == this) {
    rl_attempted_completion_function = nullptr;
    completing = nullptr;
    completion_names = nullptr;
  }
#endif
}

std::optional<std::string> LineReader::read(const char* prompt) {
#ifdef DBV_HAVE_LIBEDIT
  if (interactive_) {
    char* raw = readline(prompt);
    if (raw == nullptr) return std::nullopt;
    std::string line(raw);
    std::free(raw);
    return line;
  }
#endif
  if (interactive_) std::cout << prompt << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) {
    // A read broken off by a signal leaves the stream failed, and clearing it lets the next read
    // work. At the end of the input eofbit stays, so later reads end at once.
    std::cin.clear(std::cin.eof() ? std::ios::eofbit : std::ios::goodbit);
    return std::nullopt;
  }
  return line;
}

void LineReader::remember(const std::string& statement) {
#ifdef DBV_HAVE_LIBEDIT
  if (!interactive_ || statement.find_first_not_of(" \t\n") == std::string::npos) return;
  add_history(statement.c_str());
  if (history_file_.empty()) return;
  // The error comes either as a positive result or in errno, which is zeroed so that an older
  // error is not reported.
  errno = 0;
  int failed = write_history(history_file_.c_str());
  if (failed != 0 && !warned_) {
    warned_ = true;
    int error = failed > 0 ? failed : errno;
    warnings_ << "dbv: warning: the history cannot be kept in " << history_file_ << ": "
              << (error != 0 ? std::strerror(error) : "write failed") << '\n';
  }
#else
  (void)statement;
#endif
}

}  // namespace dbv::cli
