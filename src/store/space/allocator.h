// Allocation and release of blocks: best fit from the free-space tree or the
// end of the file, and release with merging of free neighbours. The only way
// the value writers obtain and give back file space.
//
// FreeTag (6 bytes, the BlockPrefix layout, format/free_tag.h): int32 size,
// counter 0xFF, type 0; at both ends of every free extent (offset and offset + size).
#pragma once

#include <cstdint>

#include "store/core.h"

namespace dbv::store {

// The offset at which the caller writes a block of 6 + max(n, 6) bytes. When it
// is the end of the file the caller must write all of them before the next
// allocation in that file. False with last_error set (7103 the block would end
// beyond 2^31 - 1 or a split would need nodes the file cannot hold, 9003 the
// tree is full or its height is outside 1 to 5) when nothing can be
// allocated; nothing has then changed.
bool allocate_block(Core& core, std::int32_t n, std::int32_t* offset);
// Turns the block at `offset` into free space, merging it with free neighbours.
// False with last_error set (9002 the free neighbour behind it is not in the
// tree, 9003 the tree is full, 7103 no room for new nodes) when nothing was
// released; nothing has then changed.
// REQUIRES: the block passed check_block.
bool release_block(Core& core, std::int32_t offset);
// Writes the FreeTag of the extent at both its ends (offset and offset + size).
void write_free_tags(Core& core, std::int32_t size, std::int32_t offset);

}  // namespace dbv::store
