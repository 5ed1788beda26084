#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/codepage_stream.h"
#include "cli/commands.h"
#include "cli/line_reader.h"
#include "cli/store_session.h"
#include "host/interrupt.h"
#include "script/language.h"

namespace dbv::cli {

namespace {

using host::InterruptGuard;

constexpr const char* kName = "shell";

std::string history_file() {
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? std::string(home) + "/.dbv_history" : "";
}

// The blanks around a command, and the carriage return of a line that came
// from a DOS editor.
std::string trimmed(const std::string& line) {
  std::size_t start = line.find_first_not_of(" \t\r");
  if (start == std::string::npos) return "";
  return line.substr(start, line.find_last_not_of(" \t\r") - start + 1);
}

void print_help(std::ostream& out) {
  out << "Statements run as they are typed; FOR, IF and DO WHILE are gathered until their end.\n"
         "A bare expression prints its value. Ctrl-C cancels the statement being typed or run\n"
         "and keeps every variable. Up and Down recall earlier statements, Tab completes names.\n"
         "\n"
         "  .help   this list\n"
         "  .quit   leave the shell (so does QUIT, or the end of the input)\n"
         "\n"
         "Statements:";
  for (const script::LanguageEntry& s : script::statements()) out << "\n  " << s.form;
  out << "\nFunctions:\n ";
  int column = 1;
  for (std::string_view name : script::function_names()) {
    if (column + 1 + name.size() > 78) {
      out << "\n ";
      column = 1;
    }
    out << ' ' << name;
    column += 1 + static_cast<int>(name.size());
  }
  out << '\n' << std::flush;
}

// Passes output on and remembers whether it ended a line, so that the next
// prompt starts on a line of its own after ??.
class LineEndTracker : public std::streambuf {
 public:
  explicit LineEndTracker(std::ostream& target) : target_(target) {}
  bool mid_line() const { return mid_line_; }

 protected:
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    target_.put(traits_type::to_char_type(c));
    mid_line_ = traits_type::to_char_type(c) != '\n';
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    target_.write(s, n);
    if (n > 0) mid_line_ = s[n - 1] != '\n';
    return n;
  }
  int sync() override { return target_.flush() ? 0 : -1; }

 private:
  std::ostream& target_;
  bool mid_line_ = false;
};

// SLEEP in short slices, so that Ctrl-C cuts it short.
void sleep_unless_interrupted(std::int64_t milliseconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!InterruptGuard::flag().load() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(20),
                                                                              end - std::chrono::steady_clock::now()));
  }
}

// A statement that opens FOR, IF or DO WHILE, or continues with ';', is
// gathered over several lines and run once it is complete.
int run_shell(const std::string& codepage_name) {
  auto codepage = CodepageOption::open(codepage_name, std::cout, std::cerr);
  if (!codepage) return 2;
  InterruptGuard interrupts;
  script::Options options;
  options.interrupt = &InterruptGuard::flag();
  options.sleep = sleep_unless_interrupted;
  codepage->configure(options);
  auto session = StoreSession::open(std::cerr, std::move(options));
  if (!session) return 0;
  script::Interpreter& interpreter = session->interpreter();
  LineEndTracker tracker(codepage->out());
  std::ostream out(&tracker);
  LineReader reader(
      history_file(), [&interpreter] { return script::completion_names(interpreter.variable_names()); }, std::cerr);
  std::string pending;
  int line_number = 0;
  int first_line = 1;
  // Fed from a pipe or a file, the shell is a script's runner: an error fails it, as it fails dbv run.
  bool failed = false;
  auto status = [&] { return failed && !reader.interactive() ? 2 : 0; };
  while (true) {
    if (tracker.mid_line() && reader.interactive()) out << '\n';
    out.flush();
    std::optional<std::string> line = reader.read(pending.empty() ? "dbv> " : "...> ");
    if (!line) {
      if (!InterruptGuard::take()) break;
      // Ctrl-C while typing: the statement is given up.
      if (reader.interactive()) out << '\n' << std::flush;
      pending.clear();
      continue;
    }
    ++line_number;
    // A block recalled from the history is several lines in one.
    int recalled_lines = static_cast<int>(std::count(line->begin(), line->end(), '\n'));
    if (pending.empty()) {
      first_line = line_number;
      std::string command = trimmed(*line);
      if (command == ".help") {
        print_help(out);
        reader.remember(command);
        continue;
      }
      if (command == ".quit") return status();
    }
    pending += *line;
    pending += '\n';
    // A Ctrl-C from the moment the line was entered stops what it runs; one
    // that comes after the run is over stops nothing.
    auto outcome = interpreter.feed(pending, kName, out, std::cerr, first_line);
    InterruptGuard::take();
    line_number += recalled_lines;
    if (outcome == script::Outcome::kIncomplete) continue;
    failed = failed || outcome == script::Outcome::kError;
    reader.remember(pending.substr(0, pending.size() - 1));
    pending.clear();
    if (outcome == script::Outcome::kQuit) return status();
  }
  // What is still open at the end of the input can never be finished.
  if (!pending.empty()) failed = interpreter.run(pending, kName, out, std::cerr, first_line) != 0 || failed;
  return status();
}

}  // namespace

void add_shell_command(CLI::App& app) {
  auto codepage = std::make_shared<std::string>("none");
  CLI::App* shell = app.add_subcommand("shell", "Run statements as they are typed, one a line");
  shell->add_option("--codepage", *codepage,
                    "DOS code page of the application: string literals typed in UTF-8 are stored in it, "
                    "and ? prints back in UTF-8; none (the default) keeps the bytes as typed");
  shell->callback([codepage] { exit_status() = run_shell(*codepage); });
}

}  // namespace dbv::cli
