// What info, check, dump and export share: the file's bytes and the
// verifier's walk of them, with progress on a terminal.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "dbv/inspect.h"
#include "tools/common/file_image.h"
#include "tools/common/paged_file.h"
#include "tools/verify/verify.h"

namespace dbv::cli {

struct WalkedFile {
  tools::FileImage image;
  tools::Report report;
  // At least a header's bytes and its signature.
  bool is_dbv() const;
};

// Reads the file and walks it. When the file cannot be read, says why on
// `err` ("dbv COMMAND: PATH: why") and returns nullopt.
std::optional<WalkedFile> walk_dbv_file(const std::string& command, const std::string& path, std::ostream& err,
                                        std::size_t max_findings = tools::VerifyOptions{}.max_findings);

// "dbv COMMAND: PATH: not a DBV file (...)" on `err` unless the file is one; false then.
bool require_dbv(const std::string& command, const std::string& path, const WalkedFile& file, std::ostream& err);

// A DBV file walked in bounded memory: read a page at a time under the header
// lock (held until the object goes), with a live journal's writes laid over it.
class StreamedFile {
 public:
  // Says on `err` ("dbv COMMAND: PATH: why") why the file cannot be read and
  // returns null; otherwise says what is worth knowing about how it is read
  // (without the lock, through its journal).
  static std::unique_ptr<StreamedFile> open(const std::string& command, const std::string& path, std::ostream& err);

  tools::ByteSource& bytes();
  // The file as the inspection API reads it.
  inspect::Snapshot& snapshot() { return snapshot_; }
  // At least a header's bytes and its signature.
  bool is_dbv();
  // "dbv COMMAND: PATH: not a DBV file (...)" on `err` unless the file is one; false then.
  bool require_dbv(std::ostream& err);
  // The verifier's walk, regions to `options.on_region` and not kept, with
  // progress on a terminal.
  tools::Report walk(tools::VerifyOptions options);
  // `dbv info`'s figures, from the same walk, with progress on a terminal.
  inspect::Info info();
  // After the walk: false, saying so on `err`, when some of the file could not be read.
  bool read_whole(std::ostream& err);

 private:
  StreamedFile(std::string command, std::string path, std::unique_ptr<Files> files)
      : files_(std::move(files)),
        snapshot_(inspect::Snapshot::open(*files_, path)),
        command_(std::move(command)),
        path_(std::move(path)) {}
  std::unique_ptr<Files> files_;
  inspect::Snapshot snapshot_;  // after the files it reads through
  std::string command_;
  std::string path_;
};

}  // namespace dbv::cli
