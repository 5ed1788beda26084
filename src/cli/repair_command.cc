/*
 * Collects the options of the repair subcommand in a shared Args, which outlives the registration
 * because the callback holds it. When the command runs, the callback turns them into
 * RepairOptions, lets tools::repair_dbv do the work and prints its result in one of three forms.
 * The exit status comes from the result alone, whichever form was printed.
 */
#include <iostream>

#include "cli/commands.h"
#include "cli/phase_progress.h"
#include "tools/common/row_sink.h"
#include "tools/repair/repair.h"
#include "tools/repair/repair_report.h"

namespace dbv::cli {

void add_repair_command(CLI::App& app) {
  struct Args {
    std::string path;
    bool json = false;
    bool no_backup = false;
    bool mend_signature = false;
  };
  auto args = std::make_shared<Args>();
  CLI::App* repair = app.add_subcommand(
      "repair", "Rebuild a DBV file's free-space tree and free-node list from a walk of the file,\n"
                "every value block left where it is. Exit status 0 sound, 1 not repaired (the file untouched)");
  repair->add_option("FILE", args->path, "the DBV file")->required();
  repair->add_flag("--json", args->json, "one JSON object instead of text");
  repair->add_flag("--no-backup", args->no_backup, "do not keep the original as FILE.bak (or FILE.bak.1 ...)");
  repair->add_flag("--mend-signature", args->mend_signature,
                   "take a file whose signature alone is damaged (its height and its root's node sound)\n"
                   "for a DBV file, and write the signature back");
  repair->callback([args] {
    std::unique_ptr<Files> files = NewPosixFiles();
    // Shared because std::function needs a copyable target and PhaseProgress, owning a unique_ptr,
    // cannot be copied.
    auto progress = std::make_shared<PhaseProgress>();
    tools::RepairOptions options;
    options.backup = !args->no_backup;
    options.mend_signature = args->mend_signature;
    options.progress = [progress](const std::string& phase, std::uint64_t done, std::uint64_t total) {
      (*progress)(phase, done, total);
    };
    tools::RepairResult result = tools::repair_dbv(*files, args->path, options);
    // The bar goes before anything is printed, so the report does not mix with a progress line on
    // the same terminal.
    progress->end();
    if (args->json) {
      std::cout << tools::json_text(tools::repair_json(args->path, result)) << "\n";
    } else if (result.file_size == 0 && !result.repaired && !result.already_sound) {
      // With no size and neither success flag set, only the problem is worth telling. A failure on
      // a file of 4000 bytes goes to print_repair instead, and so to standard output.
      std::cerr << "dbv repair: " << args->path << ": " << result.problem << "\n";
    } else {
      tools::print_repair(std::cout, args->path, result);
    }
    exit_status() = result.repaired || result.already_sound ? 0 : 1;
  });
}

}  // namespace dbv::cli
