#include "cli/output_guard.h"

#include <filesystem>
#include <system_error>

#include "host/dos_path.h"
#include "store/journal/journal_files.h"
#include "tools/common/memo_file.h"

namespace dbv::cli {

std::vector<std::string> read_files(const std::string& dbv, const std::vector<std::string>& tables) {
  std::vector<std::string> files{dbv, journal::JournalFiles::journal_path(dbv)};
  for (const std::string& table : tables) {
    files.push_back(table);
    for (const std::string& memo : tools::memo_file_names(table)) files.push_back(memo);
  }
  return files;
}

bool output_apart(const std::string& command, const std::string& output, const std::vector<std::string>& inputs,
                  std::ostream& err) {
  for (const std::string& input : inputs) {
    std::error_code e;
    // The input as the file layer opens it: a name that differs in letter
    // case alone from the file's is that file. The output is written under
    // its name as given. Either file missing is an error here, and then they
    // are not the same.
    if (!std::filesystem::equivalent(output, host::resolve_dos_path(input), e) || e) continue;
    err << "dbv " << command << ": the output " << output << " is the input " << input
        << (output == input ? "" : " under another name") << "; nothing written\n";
    return false;
  }
  return true;
}

}  // namespace dbv::cli
