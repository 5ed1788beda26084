// The node cache. Ages rank the buffers by recency (0 = most recent, 255 =
// empty); the oldest buffer is reused first, so the three buffers a split or a
// merge holds at once are never evicted while held.
#include "store/space/node_cache.h"

#include <cstring>

#include "store/space/space_internal.h"

namespace dbv::store {

using space::current_handle;

void reset_buffer(Core& core, int b) {
  NodeBufferView buf = core.buffer(b);
  buf.set_handle(0);
  buf.set_age(node::kAgeEmpty);
  buf.set_dirty(false);
  buf.set_self_offset(-1);
}

int fetch_node(Core& core, std::int32_t offset) {
  std::int16_t handle = current_handle(core);
  int found = -1;
  for (int i = 0; i < core.buffer_count(); ++i) {
    NodeBufferView buf = core.buffer(i);
    if (buf.self_offset() == offset && buf.handle() == handle) {
      found = i;
      break;
    }
  }
  if (found == -1) found = load_node(core, offset, pick_victim(core));
  touch_buffer(core, found);
  return found;
}

int pick_victim(Core& core) {
  int victim = 0;
  for (int i = 0; i < core.buffer_count(); ++i) {
    std::int8_t age = static_cast<std::int8_t>(core.buffer(i).age());
    if (core.buffer(i).age() == node::kAgeEmpty) return i;
    if (age > static_cast<std::int8_t>(core.buffer(victim).age())) victim = i;
  }
  return victim;
}

void touch_buffer(Core& core, int b) {
  NodeBufferView buf = core.buffer(b);
  if (buf.age() == node::kAgeEmpty) buf.set_age(static_cast<std::uint8_t>(core.buffer_count()));
  std::int8_t age = static_cast<std::int8_t>(buf.age());
  for (int i = 0; i < core.buffer_count(); ++i) {
    NodeBufferView other = core.buffer(i);
    if (other.age() != node::kAgeEmpty && static_cast<std::int8_t>(other.age()) < age) {
      other.set_age(static_cast<std::uint8_t>(other.age() + 1));
    }
  }
  buf.set_age(0);
}

int load_node(Core& core, std::int32_t offset, int b) {
  NodeBufferView buf = core.buffer(b);
  if (buf.dirty()) write_node(core, b);
  // Missing bytes read as zero; a node that is not wholly in the file (a file
  // cut short) fails the operation, which then writes nothing.
  std::uint8_t image[node::kImageSize] = {};
  std::uint32_t done = 0;
  const int e = offset < 0 ? 0
                           : core.files.read_at(current_handle(core), static_cast<std::uint32_t>(offset), image,
                                                node::kImageSize, &done);
  core.note_structure_read(e, done, node::kImageSize);
  std::memcpy(buf.header(), image, node::kHeaderSize);
  std::memcpy(buf.entries(), image + node::kHeaderSize, node::kEntriesSize);
  buf.set_handle(current_handle(core));
  if (buf.self_offset() != offset) {
    // A node whose image never reached the file is claimed at its true place.
    buf.set_self_offset(offset);
    buf.set_kind(node::kKindLive);
    buf.set_dirty(true);
  } else {
    buf.set_dirty(false);
  }
  return b;
}

void write_node(Core& core, int b) {
  NodeBufferView buf = core.buffer(b);
  buf.set_dirty(false);
  // A node changed after a failed read holds what was never read.
  if (core.structure_read_failed) return;
  std::int64_t at = buf.self_offset();
  // A damaged link must never put a node over the header or beyond 2^31 - 1.
  if (at < static_cast<std::int64_t>(hdr::kSize) || at + node::kImageSize > space::kMaxOffset) {
    core.note_structure_write(0, 0, node::kImageSize);
    return;
  }
  std::uint32_t done = 0;
  int e = core.files.write2_at(buf.handle(), static_cast<std::uint32_t>(at), buf.header(), node::kHeaderSize,
                               buf.entries(), node::kEntriesSize, &done);
  core.note_structure_write(e, done, node::kImageSize);
}

void flush_nodes(Core& core) {
  if (!core.tables_exist()) return;
  for (int i = 0; i < core.buffer_count(); ++i) {
    if (core.buffer(i).dirty()) write_node(core, i);
  }
}

void invalidate_buffers(Core& core) {
  if (!core.tables_exist()) return;
  for (int i = 0; i < core.buffer_count(); ++i) {
    core.buffer(i).set_age(node::kAgeEmpty);
    core.buffer(i).set_handle(0);
  }
}

void forget_file_buffers(Core& core, std::int16_t handle) {
  if (!core.tables_exist() || handle == 0) return;
  for (int i = 0; i < core.buffer_count(); ++i) {
    if (core.buffer(i).handle() == handle) reset_buffer(core, i);
  }
}

}  // namespace dbv::store
