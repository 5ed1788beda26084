// What info, check, dump and export share: the file's bytes and the
// verifier's walk of them, with progress on a terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

#include "tools/file_image.h"
#include "tools/verify.h"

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

}  // namespace dbv::cli
