/*
 * Reads through a read-only handle what the journal beside the file would change, closes that
 * handle, and then has tools::apply_journal work on the path. The extents gathered first decide
 * whether the run is refused and later make up the report, so they must be read before the journal
 * is applied. Refusals and failures go to standard error with exit status 1. A run that finds
 * nothing to apply still counts as success, told on standard output with status 0.
 */
#include <filesystem>
#include <iostream>

#include "cli/commands.h"
#include "format/header.h"
#include "store/journal/journal_files.h"
#include "tools/common/journal_overlay.h"
#include "tools/repair/repair_files.h"

namespace dbv::cli {

namespace {

// Words the failure both of the first open and of apply_journal; a code without a case here is
// shown by its number.
std::string open_problem(int error) {
  switch (error) {
    case dos::kFileNotFound:
    case dos::kPathNotFound: return "no such file";
    case dos::kSharingViolation:
      return "another program holds the file open; its store applies the journal, or run this once it has "
             "closed the file";
    case dos::kAccessDenied: return "permission denied";
    default: return "the journal could not be applied (DOS error " + std::to_string(error) + ")";
  }
}

int recover(const std::string& path) {
  std::string says = "dbv recover: " + path + ": ";
  std::unique_ptr<Files> files = NewPosixFiles();
  int handle = 0;
  // The error_code overload keeps is_directory from throwing; if it fails, it answers false and
  // the DOS error chooses the words.
  if (int e = files->open(path, dos::kReadOnly | dos::kDenyNone, &handle)) {
    std::error_code ec;
    std::cerr << says << (std::filesystem::is_directory(path, ec) ? "is a directory" : open_problem(e)) << "\n";
    return 1;
  }
  journal::Extents writes = tools::pending_journal_writes(*files, handle, path);
  std::uint8_t signature[sizeof format::hdr::kSignatureBytes] = {};
  std::uint32_t size = 0, got = 0;
  // A failed read comes back short, and the file is then taken for no DBV file.
  bool dbv = files->size(handle, &size) == dos::kOk && size >= format::hdr::kSize &&
             files->read_at(handle, 0, signature, sizeof signature, &got) == dos::kOk && got == sizeof signature &&
             std::equal(std::begin(signature), std::end(signature), std::begin(format::hdr::kSignatureBytes));
  // Asked while the handle is still open, though acted on only after the close, so that the
  // refusals below need no cleanup.
  const bool no_journal = tools::journal_note(*files, handle, path).no_journal;
  (void)files->close(handle);  // only read
  std::string name = journal::JournalFiles::journal_path(path);
  if (no_journal) {
    std::cerr << says << name
              << " is no journal: nothing is applied; the store opens the file for writing only once that file is "
                 "renamed (5297)\n";
    return 1;
  }
  // A journal may yet make a file of what is not one; without one there is nothing a recovery could mend.
  if (writes.empty() && !dbv) {
    // The second wording also covers a file long enough whose signature could not be read in full.
    std::cerr << says << "not a DBV file ("
              << (size < format::hdr::kSize ? "shorter than a header" : "no DBV signature") << ")\n";
    return 1;
  }
  if (int e = tools::apply_journal(*files, path)) {
    std::cerr << says << open_problem(e) << "\n";
    return 1;
  }
  // Runs of 3 and 5 bytes are reported as "applied 8 bytes in 2 runs", then one line for each with
  // its offset.
  std::uint64_t bytes = 0;
  for (const auto& [offset, run] : writes) bytes += run.size();
  bool journal_there = false;
  (void)files->exists(name, &journal_there);  // not there when it cannot tell
  if (writes.empty()) {
    std::cout << path << ": nothing to apply; "
              << (journal_there ? name + " holds no write the file lacks" : "there is no journal " + name) << "\n";
  } else {
    std::cout << path << ": applied " << bytes << " bytes in " << writes.size()
              << (writes.size() == 1 ? " run" : " runs") << " from " << name << "\n";
    for (const auto& [offset, run] : writes) std::cout << "  " << offset << ": " << run.size() << " bytes\n";
  }
  return 0;
}

}  // namespace

// The option writes into the string when the command line is parsed, after this function has
// returned; the callback's copy of the pointer keeps it alive until then.
void add_recover_command(CLI::App& app) {
  auto path = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand(
      "recover", "Apply what a crashed writer left in the journal beside a DBV file, as the store's next\n"
                 "exclusive open would, and say what was applied. Exit status 1 when the file is open elsewhere,\n"
                 "is not a DBV file, or a file by the journal's name is no journal");
  cmd->add_option("FILE", *path, "the DBV file")->required();
  cmd->callback([path] { exit_status() = recover(*path); });
}

}  // namespace dbv::cli
