// Placeholder until the POSIX file services land.
#include "dbv/files.h"

namespace dbv {
std::unique_ptr<Files> NewPosixFiles() { return nullptr; }
}  // namespace dbv
