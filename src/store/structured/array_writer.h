// The writer of arrays: argument 1 of the call in progress as one block of
// type 7 holding an ArrayBody.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbv/frame.h"
#include "store/structured/run_writer.h"

namespace dbv::store {

// The staging buffer: flushed once more than kStagingFlushMark bytes are in
// use, so every record of at most 9 bytes, or a string header with a string
// that passed the room test, fits behind them.
inline constexpr std::size_t kStagingSize = 2000;
inline constexpr std::size_t kStagingFlushMark = 1980;

// Writes the ArrayBody of elements 1 to n of argument `argument` through
// `out`, whose buffer holds kStagingSize bytes; a block `at_end` of the file
// has a body shorter than 6 bytes padded to the 6 bytes its block occupies.
// `size` is array_body_size of the same elements. False when a write failed.
bool write_array_body(RunWriter& out, const Frame& frame, int argument, std::size_t n, std::uint32_t size, bool at_end);

}  // namespace dbv::store
