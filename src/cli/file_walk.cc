/*
 * Gives the commands two ways to read and verify a DBV file. walk_dbv_file loads the file's image
 * into memory, walks it and returns image and report together; StreamedFile opens a snapshot and
 * walks through that. Both tell of lock and journal conditions on the error stream and go on,
 * stopping only when the file cannot be read. Neither asks for the signature while opening, so
 * callers do that through require_dbv.
 */
#include "cli/file_walk.h"

#include <iostream>

#include "format/header.h"
#include "host/terminal.h"
#include "store/journal/journal_files.h"
#include "tools/common/journal_overlay.h"
#include "tools/common/progress.h"
#include "tools/verify/snapshot_pages.h"

namespace dbv::cli {

namespace {
using format::hdr::kSignatureBytes;
constexpr std::uint32_t kHeaderSize = format::hdr::kSize;
}  // namespace

// The size test must come first: std::equal reads as many bytes as the signature has and does not
// check the end of the image.
bool WalkedFile::is_dbv() const {
  const auto& b = image.bytes;
  return b.size() >= kHeaderSize && std::equal(std::begin(kSignatureBytes), std::end(kSignatureBytes), b.begin());
}

std::optional<WalkedFile> walk_dbv_file(const std::string& command, const std::string& path, std::ostream& err,
                                        std::size_t max_findings) {
  std::unique_ptr<Files> files = NewPosixFiles();
  WalkedFile file;
  {
    // Made on the first callback, when the total is known. The block around it ends this bar
    // before the messages below and the walking bar are written.
    std::unique_ptr<tools::Progress> bar;
    file.image = tools::load_file_image(*files, path, [&](std::uint64_t done, std::uint64_t total) {
      if (!bar) bar = std::make_unique<tools::Progress>(std::cerr, host::stderr_is_terminal(), "reading", total);
      bar->update(done);
    });
  }
  // The one condition that ends the call early; a busy lock or a journal only adds a line to err.
  if (file.image.status != tools::ImageStatus::kOk) {
    err << "dbv " << command << ": " << path << ": " << file.image.problem << "\n";
    return std::nullopt;
  }
  if (file.image.lock_busy) {
    err << "dbv " << command << ": " << path << ": read without the header lock; another program may be writing it\n";
  }
  if (file.image.journal_pending) {
    err << "dbv " << command << ": " << path
        << ": its journal holds an operation not yet applied; the store's next open of the file completes it"
        << (file.image.journal_mode.empty() ? "" : " (written with " + file.image.journal_mode + ")") << "\n";
  }
  if (file.image.journal_foreign) {
    err << "dbv " << command << ": " << path
        << ": the journal beside it was written against another state of the file; the store's next open keeps it "
           "aside\n";
  }
  if (!file.image.journal_kept.empty()) {
    err << "dbv " << command << ": " << path << ": " << tools::kept_aside_news(file.image.journal_kept) << "\n";
  }
  tools::Progress walking(std::cerr, host::stderr_is_terminal(), "walking", file.image.bytes.size());
  tools::VerifyOptions options;
  options.max_findings = max_findings;
  options.progress = [&](std::uint64_t offset) { walking.update(offset); };
  file.report = tools::verify_dbv(file.image.bytes, options);
  return file;
}

bool require_dbv(const std::string& command, const std::string& path, const WalkedFile& file, std::ostream& err) {
  if (file.is_dbv()) return true;
  err << "dbv " << command << ": " << path << ": not a DBV file ("
      << (file.image.bytes.size() < kHeaderSize ? "shorter than a header" : "no DBV signature") << ")\n";
  return false;
}

std::unique_ptr<StreamedFile> StreamedFile::open(const std::string& command, const std::string& path,
                                                 std::ostream& err) {
  // The constructor is private, so std::make_unique cannot be used here.
  std::unique_ptr<StreamedFile> file(new StreamedFile(command, path, NewPosixFiles()));
  // Refers into the snapshot that file owns, so it is valid only while file lives.
  const tools::OpenedFile& o = inspect::pages_of(file->snapshot_).opened;
  std::string says = "dbv " + command + ": " + path + ": ";
  if (o.status != tools::ImageStatus::kOk) {
    err << says << o.problem << "\n";
    return nullptr;
  }
  if (o.lock_busy) err << says << "read without the header lock; another program may be writing it\n";
  // With 512 bytes in one run the message says "(512 bytes in 1 run)".
  if (o.journal_runs != 0) {
    err << says << "its journal holds an operation not yet applied (" << o.journal_bytes << " bytes in "
        << o.journal_runs << (o.journal_runs == 1 ? " run" : " runs")
        << "); read as the store will see it once the journal is applied, the files left as they are"
        << (o.journal.mode.empty() ? "" : " (written with " + o.journal.mode + ")") << "\n";
  }
  if (o.journal.foreign) {
    err << says
        << "the journal beside it was written against another state of the file; the store's next open keeps it "
           "aside\n";
  }
  if (!o.journal.kept.empty()) err << says << tools::kept_aside_news(o.journal.kept) << "\n";
  if (o.journal.no_journal) {
    err << says << journal::JournalFiles::journal_path(path)
        << " is no journal: the store opens the file for writing only once that file is renamed (5297)\n";
  }
  // A file without the DBV signature still comes back, which lets dump list it and leaves the
  // refusal to require_dbv.
  return file;
}

tools::ByteSource& StreamedFile::bytes() { return *inspect::pages_of(snapshot_).opened.source; }

bool StreamedFile::is_dbv() { return snapshot_.is_dbv(); }

bool StreamedFile::require_dbv(std::ostream& err) {
  if (is_dbv()) return true;
  err << "dbv " << command_ << ": " << path_ << ": not a DBV file ("
      << (bytes().size() < kHeaderSize ? "shorter than a header" : "no DBV signature") << ")\n";
  return false;
}

tools::Report StreamedFile::walk(tools::VerifyOptions options) {
  tools::Progress walking(std::cerr, host::stderr_is_terminal(), "walking", bytes().size());
  // options is a copy, and its region keeping and progress callback are replaced here whatever the
  // caller set; on_region and the findings limit pass through.
  options.keep_regions = false;
  options.progress = [&](std::uint64_t offset) { walking.update(offset); };
  return snapshot_.check(options);
}

inspect::Info StreamedFile::info() {
  tools::Progress walking(std::cerr, host::stderr_is_terminal(), "walking", bytes().size());
  return snapshot_.info([&](std::uint64_t offset) { walking.update(offset); });
}

bool StreamedFile::read_whole(std::ostream& err) {
  // The walk hands back a report and no read status, so a failed read shows only here, through the
  // error the snapshot keeps; 0 means none so far. Asked before the walk, this could miss errors
  // still to come.
  if (snapshot_.read_error() == 0) return true;
  err << "dbv " << command_ << ": " << path_ << ": cannot be read (DOS error " << snapshot_.read_error() << ")\n";
  return false;
}

}  // namespace dbv::cli
