// DOS paths on a POSIX file system.
#pragma once

#include <string>
#include <string_view>

namespace dbv::host {

struct Syscalls;

// The DOS path in POSIX form, without looking at the file system: the name
// ends at its first NUL (DOS names are ASCIZ), a drive prefix such as "C:" is
// dropped and backslashes become slashes (slashes already separate, as in DOS).
std::string dos_to_posix(std::string_view dos_path);

// Maps a DOS path to a POSIX one: backslashes separate directories and a drive
// prefix such as "C:" is dropped. When the exact name does not exist, an
// existing entry whose name differs only in letter case is used, component by
// component; a name that matches nothing is kept as given (so a new file is
// created with the name as given). Of several entries that differ only in
// case, the one that sorts first byte by byte is used, so the choice does not
// depend on directory order.
std::string resolve_dos_path(std::string_view dos_path);
std::string resolve_dos_path(std::string_view dos_path, Syscalls& sys);

}  // namespace dbv::host
