// DOS paths on a POSIX file system.
#pragma once

#include <string>
#include <string_view>

namespace dbv::host {

// Maps a DOS path to a POSIX one: backslashes separate directories and a drive
// prefix such as "C:" is dropped. When the exact name does not exist, an
// existing entry whose name differs only in letter case is used, component by
// component; a name that matches nothing is kept as given (so a new file is
// created with the name as given).
std::string resolve_dos_path(std::string_view dos_path);

}  // namespace dbv::host
