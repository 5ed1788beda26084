/*
 * Declares the pack subcommand and, when it is chosen, checks the files it would write before
 * handing the work to pack_dbv. Options are parsed into a shared Args, and output_apart then
 * compares each planned output with the files read. These checks must come before pack_dbv, since
 * they are what stops a run with status 2 and nothing written. The result is printed as text or
 * JSON and turned into the exit status.
 */
#include <iostream>

#include "cli/commands.h"
#include "cli/output_guard.h"
#include "cli/phase_progress.h"
#include "tools/common/row_sink.h"
#include "tools/pack/pack.h"
#include "tools/pack/pack_report.h"

namespace dbv::cli {

void add_pack_command(CLI::App& app) {
  struct Args {
    std::string path;
    tools::PackOptions options;
    bool json = false;
  };
  // The options are bound to the fields of this object and filled in after this function has
  // returned. The callback's copy of the pointer keeps it alive until then.
  auto args = std::make_shared<Args>();
  CLI::App* pack = app.add_subcommand(
      "pack", "Write a DBV file anew holding only the values the tables designate, one after the other,\n"
              "and rewrite the tables' pointers to them. Exit status 0 packed (or dry run), 1 not packed");
  pack->add_option("FILE", args->path, "the DBV file")->required();
  // Each --table takes exactly one value; otherwise the option, being a list, could also swallow
  // the FILE that follows it.
  pack->add_option("--table", args->options.tables, "a dBase table (.DBF) holding pointers into FILE (repeatable)")
      ->required()
      ->allow_extra_args(false);
  pack->add_option("--field", args->options.pointer_fields,
                   "a pointer field, six characters wide; the named ones are the only ones\n"
                   "(repeatable; default: the fields export --table takes for pointers)")
      ->allow_extra_args(false);
  pack->add_flag("--keep-unreferenced", args->options.keep_unreferenced,
                 "keep values no table designates, behind the others");
  pack->add_option("--map", args->options.map_path, "write every old pointer and its new one to this CSV file");
  pack->add_flag("--force", args->options.force, "make pointers that do not validate blank instead of refusing");
  pack->add_flag("--dry-run", args->options.dry_run, "report what would be done, writing nothing");
  pack->add_option("--output", args->options.output,
                   "pack into this new DBV file, the tables rewritten beside it under their own names,\n"
                   "leaving FILE and the tables as they are");
  pack->add_flag("--json", args->json, "one JSON object instead of text");
  pack->callback([args] {
    // Every table is written anew, and so is the map: none may be another name of a file pack reads.
    const std::vector<std::string>& tables = args->options.tables;
    // A table is compared only with those before it, as it would always be the same file as
    // itself. With A, B and C, B is held against A, and C against A and B, so each pair is checked
    // once.
    for (std::size_t i = 0; i < tables.size(); ++i) {
      std::vector<std::string> others(tables.begin(), tables.begin() + static_cast<std::ptrdiff_t>(i));
      if (!output_apart("pack", tables[i], read_files(args->path, others), std::cerr)) {
        exit_status() = 2;
        return;
      }
    }
    // With an output nothing read is written: the new files may be none of them.
    if (!args->options.output.empty()) {
      std::vector<std::string> outputs{args->options.output};
      for (const std::string& t : tables) outputs.push_back(tools::packed_table_path(args->options.output, t));
      for (const std::string& o : outputs) {
        if (!output_apart("pack", o, read_files(args->path, tables), std::cerr)) {
          // The first entry is --output itself; a clash at a later one comes from a table's
          // derived name, which the user never typed, so the hint is added.
          if (o != outputs.front()) {
            std::cerr << "dbv pack: the tables are written beside --output under their own names: give it in "
                         "another folder\n";
          }
          exit_status() = 2;
          return;
        }
      }
    }
    if (!args->options.map_path.empty() &&
        !output_apart("pack", args->options.map_path, read_files(args->path, tables), std::cerr)) {
      exit_status() = 2;
      return;
    }
    std::unique_ptr<Files> files = NewPosixFiles();
    auto progress = std::make_shared<PhaseProgress>();
    // A copy takes the progress callback, leaving the parsed arguments as they were.
    tools::PackOptions options = args->options;
    options.progress = [progress](const std::string& phase, std::uint64_t done, std::uint64_t total) {
      (*progress)(phase, done, total);
    };
    tools::PackResult result = tools::pack_dbv(*files, args->path, options);
    progress->end();
    // A dry run never counts as packed, so it succeeds when no problem was found.
    bool ok = result.packed || (options.dry_run && result.problem.empty());
    if (args->json) {
      std::cout << tools::json_text(tools::pack_json(args->path, result, options.dry_run)) << "\n";
    } else {
      tools::print_pack(std::cout, args->path, result, options.dry_run);
    }
    exit_status() = ok ? 0 : result.refused_fields ? 2 : 1;
  });
}

}  // namespace dbv::cli
