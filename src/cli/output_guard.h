// An output is never written over an input: every command that writes a file
// asks first whether the file named for its output is one it reads.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace dbv::cli {

// What a command reads besides FILE.DBV itself: its journal, and each table
// with the memo files it may have beside it.
std::vector<std::string> read_files(const std::string& dbv, const std::vector<std::string>& tables = {});

// False, saying "dbv COMMAND: the output OUTPUT is the input INPUT; nothing
// written" on `err`, when `output` is the same file as one of `inputs`: the same device
// and inode, so that another name (a hard link, a symbolic link, a path
// through another folder) counts. An output that does not exist yet is none.
bool output_apart(const std::string& command, const std::string& output, const std::vector<std::string>& inputs,
                  std::ostream& err);

}  // namespace dbv::cli
