// Where nodes live in the file: taken back from the free-node list (a stack,
// the last node freed is the first reused) or grown at the end of the file,
// and put on that list when the tree gives them up.
#include <cstring>

#include "store/space/allocator_internal.h"
#include "store/space/node_cache.h"
#include "store/space/space_internal.h"

namespace dbv::store {

int new_node(Core& core) {
  SlotView slot = core.current();
  int b;
  if (slot.free_node_head() != 0) {
    b = fetch_node(core, slot.free_node_head());
    NodeBufferView buf = core.buffer(b);
    slot.set_free_node_head(buf.next_free());
    space::mark_header_dirty(core);
    // Live again: say so in the node too, not only by its place in the tree.
    buf.set_kind(node::kKindLive);
    buf.set_dirty(true);
  } else {
    std::uint32_t end = space::file_size(core);
    if (static_cast<std::int64_t>(end) + node::kGrowth > space::kMaxOffset) {
      core.set_error(err::kFileTooLarge);
      return -1;
    }
    if (core.structure_read_failed) return -1;
    std::uint8_t fill[node::kGrowth];
    std::memset(fill, node::kGrowthFill, sizeof fill);
    std::uint32_t done = 0;
    int e = core.files.write_at(space::current_handle(core), end, fill, node::kGrowth, &done);
    core.note_structure_write(e, done, node::kGrowth);
    b = pick_victim(core);
    NodeBufferView buf = core.buffer(b);
    if (buf.dirty()) write_node(core, b);
    buf.set_self_offset(static_cast<std::int32_t>(end));
    buf.set_kind(node::kKindLive);
    buf.set_handle(space::current_handle(core));
    buf.set_dirty(true);
  }
  touch_buffer(core, b);
  return b;
}

void free_node(Core& core, int b) {
  NodeBufferView buf = core.buffer(b);
  SlotView slot = core.current();
  buf.set_next_free(slot.free_node_head());
  buf.set_marker(1);
  buf.set_kind(node::kKindFreed);
  slot.set_free_node_head(buf.self_offset());
  space::mark_header_dirty(core);
  write_node(core, b);
  buf.set_self_offset(-1);
  buf.set_count(0);
  buf.set_age(node::kAgeEmpty);
  buf.set_handle(0);
  buf.set_dirty(false);
}

}  // namespace dbv::store
