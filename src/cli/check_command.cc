/*
 * Adds the check subcommand, which walks a DBV file and prints what it finds as text or as one
 * JSON object. The exit status is set from the callback: 2 if the file cannot be opened or read
 * whole, otherwise 0 or 1 by the report.
 */
#include <iostream>

#include "cli/commands.h"
#include "cli/file_walk.h"
#include "dbv/inspect.h"

namespace dbv::cli {

void add_check_command(CLI::App& app) {
  struct Args {
    std::string path;
    bool json = false;
    std::size_t max_findings = 10000;
  };
  // Shared with the callback, which runs after this function has returned; the options write into
  // the same object.
  auto args = std::make_shared<Args>();
  CLI::App* check =
      app.add_subcommand("check", "Check a DBV file's integrity: prints ok, or one OFFSET: finding a line.\n"
                                  "Exit status 0 sound, 1 findings, 2 unreadable");
  check->add_option("FILE", args->path, "the DBV file")->required();
  check->add_flag("--json", args->json, "one JSON object instead of text");
  check->add_option("--max-findings", args->max_findings, "findings to list before counting the rest")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{100000000}));
  check->callback([args] {
    std::unique_ptr<StreamedFile> file = StreamedFile::open("check", args->path, std::cerr);
    inspect::CheckOptions options;
    options.max_findings = args->max_findings;
    inspect::Report report;
    if (file) report = file->walk(options);
    // A report from a file not read whole is dropped, so standard output stays empty.
    if (!file || !file->read_whole(std::cerr)) {
      exit_status() = 2;
      return;
    }
    if (args->json) {
      std::cout << inspect::check_json(args->path, report) << "\n";
    } else {
      std::cout << inspect::check_text(report);
    }
    exit_status() = report.sound() ? 0 : 1;
  });
}

}  // namespace dbv::cli
