// The subcommands of `dbv`. Each lives in a file of its own and registers
// itself on the application with one call in main.cc.
#pragma once

#include <CLI/CLI.hpp>

namespace dbv::cli {

void add_run_command(CLI::App& app);
void add_shell_command(CLI::App& app);
void add_info_command(CLI::App& app);
void add_check_command(CLI::App& app);
void add_dump_command(CLI::App& app);
void add_get_command(CLI::App& app);
void add_export_command(CLI::App& app);
void add_repair_command(CLI::App& app);
void add_pack_command(CLI::App& app);
void add_map_command(CLI::App& app);
void add_recover_command(CLI::App& app);
void add_import_command(CLI::App& app);

// Exit status of the subcommand that ran; main returns it.
int& exit_status();

// "dbv COMMAND: output could not be written" on standard error, once however
// often it is called; the exit status becomes 1.
void output_failed(const std::string& command);

}  // namespace dbv::cli
