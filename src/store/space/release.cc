// Release of blocks. A released block is merged with a free extent directly
// before or after it; the FreeTags at both ends of every extent are what let a
// release find its free neighbours, and no released block keeps its prefix
// inside free space.
#include <cstring>

#include "store/space/allocator.h"
#include "store/space/allocator_internal.h"
#include "store/space/space_internal.h"
#include "store/space/tree.h"
#include "store/values/block.h"

namespace dbv::store {

using namespace space;

namespace {
constexpr std::uint8_t kFreedMarker = 'x';

struct Group {
  std::int32_t length = 0;
  bool looks_free = false;
};

Group group_at(const std::uint8_t* bytes) {
  return Group{load_i32(bytes + format::free_tag::kSize),
               format::free_tag::marks_free(bytes[format::free_tag::kCounter], bytes[format::free_tag::kType])};
}
}  // namespace

bool release_block(Core& core, std::int32_t offset) {
  if (!tree_can_grow(core)) {
    core.set_error(err::kTreeFull);
    return false;
  }
  const std::int16_t handle = space::current_handle(core);
  const std::int64_t a = offset;
  std::uint8_t around[12] = {};
  std::uint32_t done = 0;
  if (a >= kPrefixSize) {
    const auto at = static_cast<std::uint32_t>(a - kPrefixSize);
    const int e = core.files.read_at(handle, at, around, 12, &done);
    core.note_structure_read(e, done, 12);
  }
  Group previous = group_at(around);
  const std::int64_t n = payload(load_i32(around + kPrefixSize));
  std::int64_t next_at = a + n + kPrefixSize;
  std::uint8_t behind[kPrefixSize] = {};
  done = 0;
  if (next_at <= kMaxOffset) {
    const auto at = static_cast<std::uint32_t>(next_at);
    const int e = core.files.read_at(handle, at, behind, kPrefixSize, &done);
    // Nothing at all behind the block: it ends the file.
    if (e != 0 || done != 0) core.note_structure_read(e, done, kPrefixSize);
  }
  Group next = done == kPrefixSize ? group_at(behind) : Group{};

  // Both neighbours are looked up before either is deleted, so that an
  // insertion refused for want of room leaves the tree as it was.
  std::int64_t size = n;
  std::int64_t start = a;
  std::int32_t losing[2] = {};
  std::size_t deletions = 0;
  const TreeKey next_key{static_cast<std::int32_t>(payload(next.length)), static_cast<std::int32_t>(next_at)};
  if (next.looks_free) {
    if (find_extent(core, next_key) == 0 || next_at + next_key.size + kPrefixSize > kMaxOffset) {
      if (!core.structure_read_failed) core.set_error(err::kMissingExtent);
      return false;
    }
    if (!extent_in_file(core, next_at, next_key.size)) {
      core.refuse_unread();
      return false;
    }
    size += next_key.size + kPrefixSize;
    losing[deletions++] = core.current().path_offset(0);
  }
  bool merged_back = false;
  TreeKey previous_key{};
  if (previous.looks_free) {
    std::int64_t p = payload(previous.length);
    std::int64_t before = a - p - kPrefixSize;
    previous_key = TreeKey{static_cast<std::int32_t>(p), static_cast<std::int32_t>(before)};
    if (before >= static_cast<std::int64_t>(hdr::kSize) && size + p + kPrefixSize <= kMaxOffset &&
        find_extent(core, previous_key) == 1) {
      size += p + kPrefixSize;
      start = before;
      merged_back = true;
      losing[deletions++] = core.current().path_offset(0);
    }
  }
  if (!can_insert(core, static_cast<std::int32_t>(size), static_cast<std::int32_t>(start), {losing, deletions})) {
    return false;
  }
  // Every lookup is done: one that read short leaves nothing to be changed.
  if (core.structure_read_failed) return false;
  if (next.looks_free) {
    // The backward lookup moved the descent path whether it found its extent
    // or not (data that only looks like a tag): the follower is found again.
    if (previous.looks_free) find_extent(core, next_key);
    delete_found(core);
  }
  if (merged_back) {
    if (next.looks_free) find_extent(core, previous_key);
    delete_found(core);
  }
  if (merged_back) {
    std::uint8_t marker[kPrefixSize];
    std::memset(marker, kFreedMarker, sizeof marker);
    write_at(core, a, marker, kPrefixSize);
  }
  write_free_tags(core, static_cast<std::int32_t>(size), static_cast<std::int32_t>(start));
  insert_extent(core, static_cast<std::int32_t>(size), static_cast<std::int32_t>(start));
  return true;
}

}  // namespace dbv::store
