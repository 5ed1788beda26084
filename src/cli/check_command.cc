/*
 * Adds the check subcommand, which walks a DBV file and prints what the walk found. Parsing fills
 * a shared Args; the callback then opens the file, walks it into a report and prints that as text
 * or JSON. The exit status is set last, from the report.
 */
#include <iostream>

#include "cli/commands.h"
#include "cli/file_walk.h"
#include "tools/check_report.h"
#include "tools/row_sink.h"

namespace dbv::cli {

void add_check_command(CLI::App& app) {
  struct Args {
    std::string path;
    bool json = false;
    std::size_t max_findings = 10000;
  };
  auto args = std::make_shared<Args>();
  CLI::App* check = app.add_subcommand(
      "check", "Check a DBV file's integrity: prints ok, or one OFFSET: finding a line.\n"
               "Exit status 0 sound, 1 findings, 2 unreadable");
  check->add_option("FILE", args->path, "the DBV file")->required();
  check->add_flag("--json", args->json, "one JSON object instead of text");
  check->add_option("--max-findings", args->max_findings, "findings to list before counting the rest")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{100000000}));
  check->callback([args] {
    std::unique_ptr<StreamedFile> file = StreamedFile::open("check", args->path, std::cerr);
    tools::VerifyOptions options;
    options.max_findings = args->max_findings;
    tools::Report report;
    if (file) report = file->walk(options);
    // Reading is judged after the walk but before the report is printed, so a file that could not
    // be read to its end gives status 2 and no findings.
    if (!file || !file->read_whole(std::cerr)) {
      exit_status() = 2;
      return;
    }
    if (args->json) {
      std::cout << tools::json_text(tools::check_json(args->path, report)) << "\n";
    } else {
      tools::print_check(std::cout, report);
    }
    exit_status() = report.sound() ? 0 : 1;
  });
}

}  // namespace dbv::cli
