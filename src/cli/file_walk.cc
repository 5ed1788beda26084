#include "cli/file_walk.h"

#include <iostream>

#include "tools/progress.h"

namespace dbv::cli {

namespace {
constexpr std::uint32_t kHeaderSize = 86;
constexpr std::uint8_t kSignature[] = {0xDC, 0xFA, 0x00, 0x00};
}  // namespace

bool WalkedFile::is_dbv() const {
  const auto& b = image.bytes;
  return b.size() >= kHeaderSize && std::equal(std::begin(kSignature), std::end(kSignature), b.begin());
}

std::optional<WalkedFile> walk_dbv_file(const std::string& command, const std::string& path, std::ostream& err,
                                        std::size_t max_findings) {
  std::unique_ptr<Files> files = NewPosixFiles();
  WalkedFile file;
  {
    std::unique_ptr<tools::Progress> bar;
    file.image = tools::load_file_image(*files, path, [&](std::uint64_t done, std::uint64_t total) {
      if (!bar) bar = std::make_unique<tools::Progress>(std::cerr, tools::stderr_is_terminal(), "reading", total);
      bar->update(done);
    });
  }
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
        << ": the journal beside it was written against another state of the file; the store's next open keeps it aside\n";
  }
  if (!file.image.journal_kept.empty()) {
    err << "dbv " << command << ": " << path << ": a journal that did not belong to the file was kept aside in "
        << file.image.journal_kept << "\n";
  }
  tools::Progress walking(std::cerr, tools::stderr_is_terminal(), "walking", file.image.bytes.size());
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

}  // namespace dbv::cli
