#include <iostream>

#include "cli/commands.h"
#include "cli/file_walk.h"
#include "tools/info.h"
#include "tools/row_sink.h"
#include "tools/space_figures.h"

namespace dbv::cli {

void add_info_command(CLI::App& app) {
  struct Args {
    std::string path;
    bool json = false;
  };
  auto args = std::make_shared<Args>();
  CLI::App* info = app.add_subcommand("info", "Show a DBV file's header fields, tree and values in numbers");
  info->add_option("FILE", args->path, "the DBV file")->required();
  info->add_flag("--json", args->json, "one JSON object instead of text");
  info->callback([args] {
    std::optional<WalkedFile> file = walk_dbv_file("info", args->path, std::cerr);
    if (!file || !require_dbv("info", args->path, *file, std::cerr)) {
      exit_status() = 1;
      return;
    }
    tools::FileInfo facts = tools::gather_info(file->image.bytes, file->report);
    tools::SpaceFigures space = tools::space_figures(file->image.bytes, file->report);
    if (args->json) {
      tools::Json json = tools::info_json(args->path, facts);
      json["space"] = tools::space_figures_json(space);
      std::cout << tools::json_text(json) << "\n";
    } else {
      tools::print_info(std::cout, args->path, facts);
      tools::print_space_figures(std::cout, space);
    }
  });
}

}  // namespace dbv::cli
