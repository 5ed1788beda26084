#include <iostream>
#include <string>

#include "cli/commands.h"
#include "cli/line_reader.h"
#include "cli/store_session.h"

namespace dbv::cli {

namespace {

constexpr const char* kName = "shell";

// A statement that opens FOR or IF, or continues with ';', is gathered over
// several lines and run once it is complete.
int run_shell() {
  auto session = StoreSession::open(std::cerr);
  if (!session) return 0;
  LineReader reader;
  std::string pending;
  int line_number = 0;
  int first_line = 1;
  while (auto line = reader.read(pending.empty() ? "dbv> " : "...> ")) {
    ++line_number;
    if (pending.empty()) first_line = line_number;
    pending += *line;
    pending += '\n';
    auto outcome = session->interpreter().feed(pending, kName, std::cout, std::cerr, first_line);
    if (outcome == script::Outcome::kIncomplete) continue;
    pending.clear();
    if (outcome == script::Outcome::kQuit) return 0;
  }
  // What is still open at the end of the input can never be finished.
  if (!pending.empty()) session->interpreter().run(pending, kName, std::cout, std::cerr, first_line);
  return 0;
}

}  // namespace

void add_shell_command(CLI::App& app) {
  CLI::App* shell = app.add_subcommand("shell", "Run statements as they are typed, one a line");
  shell->callback([] { exit_status() = run_shell(); });
}

}  // namespace dbv::cli
