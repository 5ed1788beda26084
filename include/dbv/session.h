// What a binding that keeps a DBV file open across a program's operations
// needs beside the entry points: a file opened for reading while others write
// it, a read that hands an addressed record back as its bytes, a commit
// between two operations, and Files that see a crashed writer's journal
// applied.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dbv/files.h"
#include "dbv/item.h"
#include "dbv/memory.h"
#include "dbv/store.h"

namespace dbv {

// `name` as V_USE opens it: .DBV added when it has no extension.
std::string with_default_extension(std::string_view name);

// Opens `path` read-only in a new area of `store` named `alias`, sharing the
// file with writers (every operation takes its header lock, as a shared file's
// do); a missing file is never created. 0, or the store's code (5027 for a
// missing file).
int open_for_reading(Store& store, const std::string& path, std::string_view alias);

// Commits what the operations since the last commit wrote, the files and
// their journals, as an operation's commit does when V_COMMIT is on: 0, or the
// store's code. Call it between operations.
int commit_written(Store& store);

// A value read back as the application reads it.
struct StoredValue {
  int error = 0;  // the store's last error code
  Item item;      // strings, numbers, dates, logicals, arrays
  // An addressed record comes back as memory: its record bytes and then its
  // attached buffer, as the store rebuilt them.
  bool record = false;
  std::string record_bytes;
};

// The value `pointer` designates in the area `alias` of `store`: arrays
// through V_ARRSTART and V_LOADARR (which work on the current area, so `alias`
// must be current) under a whole-file lock let go after, addressed records
// into a block of `memory`, the memory the store was given.
StoredValue read_value(Store& store, Memory& memory, std::string_view alias, std::string_view pointer);

// Files over `inner` whose reads see a live journal's writes, as the store
// will see the file once it applies them, and that refuse every change: for
// reading a file through the store while its writer's journal is pending.
std::unique_ptr<Files> NewJournalOverlayFiles(Files& inner);

}  // namespace dbv
