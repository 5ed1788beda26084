/*
 * Registers a subcommand whose callback opens the file, gathers its figures and prints them as
 * text or as one JSON object, with exit status 1 when the file cannot be opened, is no DBV file or
 * is not read whole.
 */
#include <iostream>

#include "cli/commands.h"
#include "cli/file_walk.h"
#include "dbv/inspect.h"

namespace dbv::cli {

void add_info_command(CLI::App& app) {
  struct Args {
    std::string path;
    bool json = false;
  };
  // Shared with the callback, which runs during parsing, after this function has returned.
  auto args = std::make_shared<Args>();
  CLI::App* info = app.add_subcommand("info", "Show a DBV file's header fields, tree and values in numbers");
  info->add_option("FILE", args->path, "the DBV file")->required();
  info->add_flag("--json", args->json, "one JSON object instead of text");
  info->callback([args] {
    std::unique_ptr<StreamedFile> file = StreamedFile::open("info", args->path, std::cerr);
    if (!file || !file->require_dbv(std::cerr)) {
      exit_status() = 1;
      return;
    }
    inspect::Info figures = file->info();
    // Asked before printing, so that figures from a failed read never reach standard output.
    if (!file->read_whole(std::cerr)) {
      exit_status() = 1;
      return;
    }
    if (args->json) {
      std::cout << figures.json(args->path) << "\n";
    } else {
      std::cout << figures.text(args->path);
    }
  });
}

}  // namespace dbv::cli
