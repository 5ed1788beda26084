// Placeholder until the POSIX file services land.
#include "host/dos_path.h"

namespace dbv::host {
std::string resolve_dos_path(std::string_view dos_path) { return std::string(dos_path); }
}  // namespace dbv::host
