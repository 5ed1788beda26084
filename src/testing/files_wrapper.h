// The forwarding file services the doubles derive from.
#pragma once

#include "dbv/files_wrapper.h"

namespace dbv::testing {
using dbv::FilesWrapper;
}  // namespace dbv::testing
