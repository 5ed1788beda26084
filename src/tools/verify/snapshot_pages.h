// What an inspect::Snapshot holds, for the library's own tools (the dbv
// command), which read its pages and its journal's note directly.
#pragma once

#include "dbv/inspect.h"
#include "tools/common/paged_file.h"

namespace dbv::inspect {

struct Snapshot::Pages {
  tools::OpenedFile opened;
};

Snapshot::Pages& pages_of(Snapshot& snapshot);

}  // namespace dbv::inspect
