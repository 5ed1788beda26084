/*
 * Adds the info command, which walks a DBV file once and prints its figures as text or as one JSON
 * object. The walk hands each region to a callback that feeds two tallies, one of facts and one of
 * space. Tree nodes are set aside until the walk is over, because finding their level needs
 * further reads. Nothing is printed unless the file opened, has the signature and was read without
 * error.
 */
#include <iostream>

#include "cli/commands.h"
#include "cli/file_walk.h"
#include "format/header.h"
#include "tools/info.h"
#include "tools/space_figures.h"
#include "tools/row_sink.h"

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
    std::unique_ptr<StreamedFile> file = StreamedFile::open("info", args->path, std::cerr);
    if (!file || !file->require_dbv(std::cerr)) {
      exit_status() = 1;
      return;
    }
    tools::FileInfo facts;
    tools::SpaceFigures space;
    // A node's level is read once the walk is done, so that no read of ours
    // moves the pages under the walk.
    std::vector<tools::Region> nodes;
    tools::VerifyOptions options;
    options.on_region = [&](const tools::Region& r) {
      tools::count_region(facts, r);
      if (r.kind == tools::RegionKind::kNode) {
        nodes.push_back(r);
      } else {
        // Regions other than nodes have no level in the tree, which -1 stands for.
        tools::add_region(space, r, -1);
      }
    };
    tools::Report report = file->walk(options);
    // Read errors are looked at only now, after the walk, so that figures taken from part of a
    // file are not printed as if they were whole.
    if (!file->read_whole(std::cerr)) {
      exit_status() = 1;
      return;
    }
    std::span<const std::uint8_t> header = file->bytes().bytes(0, format::hdr::kSize);
    // The header is copied because the span points into the paged source, which is read again
    // below for the node levels.
    std::vector<std::uint8_t> kept(header.begin(), header.end());
    tools::add_header_facts(facts, kept, file->bytes().size(), report);
    space.file_size = file->bytes().size();
    for (const tools::Region& r : nodes) tools::add_region(space, r, tools::node_level(file->bytes(), r));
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
