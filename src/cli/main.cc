/*
 * Builds the command line, runs the chosen command and works out the process's exit status. The
 * commands' callbacks run inside app.parse and leave a failure in exit_status(); after that the
 * output is flushed and closed, which can still turn success into 1. Usage errors give 2.
 */
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "cli/commands.h"
#include "host/output_limits.h"

namespace dbv::cli {
int& exit_status() {
  static int status = 0;
  return status;
}

void output_failed(const std::string& command) {
  static bool told = false;
  if (!told) std::cerr << "dbv" << (command.empty() ? "" : " " + command) << ": output could not be written\n";
  told = true;
  exit_status() = 1;
}

namespace {

// A word where a command belongs that names none: say so, and what there is.
bool unknown_command(CLI::App& app, int argc, char** argv) {
  // No word at all, or an option in its place, is left to the parser.
  if (argc < 2 || argv[1][0] == '-') return false;
  std::string word = argv[1];
  std::string names;
  // With an empty filter this lists the registered commands; without an argument, as in
  // checked_output, only those that were used.
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name() == word) return false;
    names += (names.empty() ? "" : ", ") + sub->get_name();
  }
  std::cerr << "dbv: unknown command \"" << word << "\"; the commands are " << names << "\n";
  return true;
}

// Output that never reached its file fails the command, however it ran.
int checked_output(CLI::App& app, int status) {
  std::cout.flush();
  bool written = static_cast<bool>(std::cout) && std::fflush(stdout) == 0 && !std::ferror(stdout);
  // fclose stands first so that it runs even after an earlier failure. Some write errors, such as
  // a full disk, may show only here.
  written = std::fclose(stdout) == 0 && written;
  if (written) return status;
  std::vector<CLI::App*> ran = app.get_subcommands();
  output_failed(ran.empty() ? "" : ran[0]->get_name());
  return 1;
}

}  // namespace

}  // namespace dbv::cli

int main(int argc, char** argv) {
  CLI::App app{"dbv: a value store for xBase applications"};
  app.set_version_flag("--version", "dbv " DBV_VERSION);
  app.require_subcommand(1);
  dbv::cli::add_run_command(app);
  dbv::cli::add_shell_command(app);
  dbv::cli::add_info_command(app);
  dbv::cli::add_check_command(app);
  dbv::cli::add_dump_command(app);
  dbv::cli::add_get_command(app);
  dbv::cli::add_export_command(app);
  dbv::cli::add_repair_command(app);
  dbv::cli::add_pack_command(app);
  dbv::cli::add_map_command(app);
  dbv::cli::add_recover_command(app);
  dbv::cli::add_import_command(app);
  dbv::host::report_file_size_limit_as_error();
  // Has to come after the commands are added, whose names it looks through, and before parsing,
  // which would report the word in its own way.
  if (dbv::cli::unknown_command(app, argc, argv)) return 2;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version arrive here too, with status 0; a usage error is 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  return dbv::cli::checked_output(app, dbv::cli::exit_status());
}
