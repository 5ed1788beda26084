/*
 * Passes each region that the verifier's walk reports straight to a dump writer on standard
 * output. The checks for read errors and the signature come after the listing, so a file that
 * fails them is still dumped before the exit status becomes 1.
 */
#include <iostream>

#include "cli/commands.h"
#include "cli/file_walk.h"
#include "tools/verify/dump.h"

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
    std::unique_ptr<StreamedFile> file = StreamedFile::open("dump", args->path, std::cerr);
    if (!file) {
      exit_status() = 1;
      return;
    }
    tools::DumpWriter dump(std::cout, file->bytes(), args->json, args->path);
    tools::VerifyOptions options;
    options.on_region = [&](const tools::Region& r) { dump.region(r); };
    file->walk(options);
    std::uint64_t size = file->bytes().size();
    // A file too short for a header has no region the walk could name.
    if (dump.regions() == 0 && size != 0) {
      // A 10-byte file without regions gives one unknown region with 0 and 10; an empty file gives
      // none.
      dump.region(tools::Region{tools::RegionKind::kUnknown, 0, static_cast<std::uint32_t>(size)});
    }
    std::size_t unknown = dump.finish();
    // Both checks run before the status is formed, so each can print its message; calling them
    // inside the && chain could skip one.
    bool read = file->read_whole(std::cerr);
    bool dbv = file->require_dbv(std::cerr);
    exit_status() = unknown == 0 && dbv && read ? 0 : 1;
  });
}

}  // namespace dbv::cli
