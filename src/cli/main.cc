#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace dbv::cli {
int& exit_status() {
  static int status = 0;
  return status;
}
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
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version arrive here too, with status 0; a usage error is 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  return dbv::cli::exit_status();
}
