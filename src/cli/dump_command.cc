#include <iostream>

#include "cli/commands.h"
#include "cli/file_walk.h"
#include "tools/dump.h"

namespace dbv::cli {

void add_dump_command(CLI::App& app) {
  struct Args {
    std::string path;
    bool json = false;
  };
  auto args = std::make_shared<Args>();
  CLI::App* dump = app.add_subcommand(
      "dump", "List every region of a DBV file in file order: header, tree nodes, value blocks, free extents.\n"
              "Exit status 1 when some bytes cannot be placed");
  dump->add_option("FILE", args->path, "the DBV file")->required();
  dump->add_flag("--json", args->json, "one JSON object instead of text");
  dump->callback([args] {
    std::optional<WalkedFile> file = walk_dbv_file("dump", args->path, std::cerr);
    if (!file) {
      exit_status() = 1;
      return;
    }
    tools::Report& report = file->report;
    std::size_t size = file->image.bytes.size();
    // A file too short for a header has no region the walk could name.
    if (report.regions.empty() && size != 0) {
      report.regions.push_back(tools::Region{tools::RegionKind::kUnknown, 0, static_cast<std::uint32_t>(size)});
    }
    std::size_t unknown = args->json ? tools::print_dump_json(std::cout, args->path, file->image.bytes, report)
                                     : tools::print_dump(std::cout, file->image.bytes, report);
    bool dbv = require_dbv("dump", args->path, *file, std::cerr);
    exit_status() = unknown == 0 && dbv ? 0 : 1;
  });
}

}  // namespace dbv::cli
