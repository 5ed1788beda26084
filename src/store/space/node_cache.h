// The cache of free-space tree nodes: buffer_count NodeBuffers with
// least-recently-used replacement, through which every node is read and
// written, and the free-node list of each file. All operations work on the
// file of the current area.
#pragma once

#include <cstdint>

#include "store/core.h"

namespace dbv::store {

// Gives a fresh buffer its empty state (handle 0, age 255, clean, self_offset -1).
void reset_buffer(Core& core, int b);
// Index of the buffer that now holds the node at `offset`, made most recently used.
int fetch_node(Core& core, std::int32_t offset);
int pick_victim(Core& core);
void touch_buffer(Core& core, int b);
int load_node(Core& core, std::int32_t offset, int b);
void write_node(Core& core, int b);
// Writes back every dirty buffer, in index order.
void flush_nodes(Core& core);
// Empties every buffer (after the header lock of a shared file is taken).
void invalidate_buffers(Core& core);
// Empties every buffer that holds a node of the file with `handle`, so a file
// opened later under the same handle never sees them. REQUIRES: none dirty.
void forget_file_buffers(Core& core, std::int16_t handle);
// A buffer holding a node the caller fills: from the free-node list, or grown
// at the end of the file. -1 with last_error 7103 when the file cannot grow.
int new_node(Core& core);
// Puts the buffer's node on the free-node list and empties the buffer.
void free_node(Core& core, int b);

}  // namespace dbv::store
