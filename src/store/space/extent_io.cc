#include "store/space/allocator_internal.h"

#include "store/space/node_cache.h"
#include "store/space/space_internal.h"
#include "store/space/tree.h"

namespace dbv::store::space {

std::uint32_t file_size(Core& core) {
  std::uint32_t size = 0;
  // A size that cannot be told fails the operation; taken as 0 it would put
  // the next block over the header.
  if (int e = core.files.size(current_handle(core), &size)) {
    core.note_structure_result(e);
    return static_cast<std::uint32_t>(kMaxOffset);
  }
  return size;
}

bool can_insert(Core& core, std::int32_t size, std::int32_t offset, std::span<const std::int32_t> losing) {
  if (!tree_can_grow(core)) {
    core.set_error(err::kTreeFull);
    return false;
  }
  const std::int64_t end = file_size(core);
  // Room for a new node at every level and a new root: nothing to count.
  if (end + static_cast<std::int64_t>(core.current().height() + 1) * node::kGrowth <= kMaxOffset) return true;
  // Near the largest offset only the nodes the insertion adds, and cannot
  // take back from the free-node list, grow the file.
  int nodes = nodes_to_insert(core, TreeKey{size, offset}, losing);
  for (std::int32_t next = core.current().free_node_head(); nodes > 0 && next != 0; --nodes) {
    next = core.buffer(fetch_node(core, next)).next_free();
  }
  if (end + static_cast<std::int64_t>(nodes) * node::kGrowth > kMaxOffset) {
    core.set_error(err::kFileTooLarge);
    return false;
  }
  return true;
}

void insert_extent(Core& core, std::int32_t size, std::int32_t offset) {
  std::uint8_t entry[node::kEntrySize];
  store_i32(entry + node::kEntryKeySize, size);
  store_i32(entry + node::kEntryOffset, offset);
  store_i32(entry + node::kEntryLink, offset);
  tree_insert(core, entry, 0);
}

// The leaf entry the descent path points at.
EntryView found_entry(Core& core) {
  SlotView slot = core.current();
  return core.buffer(fetch_node(core, slot.path_offset(0))).entry(slot.path_index(0));
}

void delete_found(Core& core) {
  SlotView slot = core.current();
  tree_delete(core, slot.path_offset(0), slot.path_index(0));
}

bool extent_in_file(Core& core, std::int64_t offset, std::int64_t size) {
  return offset >= static_cast<std::int64_t>(hdr::kSize) &&
         offset + size + format::block::kPrefixSize <= file_size(core);
}

void write_at(Core& core, std::int64_t offset, const std::uint8_t* bytes, std::uint32_t n) {
  if (core.structure_read_failed) return;
  // Only a damaged tree names such a place; the header and offsets past 2^31 - 1 stay untouched.
  if (offset < static_cast<std::int64_t>(hdr::kSize) || offset + n > kMaxOffset) {
    core.note_structure_write(0, 0, n);
    return;
  }
  std::uint32_t done = 0;
  int e = core.files.write_at(current_handle(core), static_cast<std::uint32_t>(offset), bytes, n, &done);
  core.note_structure_write(e, done, n);
}

}  // namespace dbv::store::space
