// Placeholders until the free-space tree and the allocator land.
#include "store/space/allocator.h"
#include "store/space/node_cache.h"

namespace dbv::store {
void reset_buffer(Core& core, int b) {
  auto buf = core.buffer(b);
  buf.set_handle(0);
  buf.set_age(node::kAgeEmpty);
  buf.set_dirty(false);
  buf.set_self_offset(-1);
}
void flush_nodes(Core&) {}
void invalidate_buffers(Core&) {}
void forget_file_buffers(Core&, std::int16_t) {}
bool allocate_block(Core&, std::int32_t, std::int32_t*) { return false; }
bool release_block(Core&, std::int32_t) { return false; }
}  // namespace dbv::store
