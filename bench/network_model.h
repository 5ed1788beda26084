// The model of a file on a network share: every call that reaches the file
// costs a fixed round trip to the server, spent waiting here.
#pragma once

#include <cstdint>
#include <memory>

#include "dbv/files_wrapper.h"

namespace dbv::bench {

// Waits `micros` microseconds, spinning: a sleep would overshoot by the
// timer's slack, which is larger than the shortest round trip modelled.
void RoundTrip(std::uint32_t micros);

// Files that wait a round trip in every call but a seek (the position is
// kept by the client and costs the server nothing). REQUIRES: `inner`
// outlives them.
std::unique_ptr<Files> NewDelayedFiles(Files& inner, std::uint32_t micros);

// The name of an SQLite VFS that forwards every method to the default one and
// waits a round trip in each of its calls on a file (open, read, write,
// truncate, sync, size, lock, unlock, the reserved-lock check, close) and on a
// name (delete, access); null when it could not be registered. One delay per
// process: the first call fixes it.
const char* DelayedSqliteVfs(std::uint32_t micros);

}  // namespace dbv::bench
