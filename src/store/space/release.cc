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
  return Group{load_i32(bytes), bytes[4] == kFreeCounter && bytes[5] == 0};
}
}  // namespace

bool release_block(Core& core, std::int32_t offset) {
  if (!space::height_ok(core)) {
    core.set_error(err::kTreeFull);
    return false;
  }
  if (!can_insert(core)) return false;
  const std::int16_t handle = space::current_handle(core);
  const std::int64_t a = offset;
  std::uint8_t around[12] = {};
  std::uint32_t done = 0;
  if (a >= kPrefixSize) {
    const auto at = static_cast<std::uint32_t>(a - kPrefixSize);
    const int e = core.files.read_at(handle, at, around, 12, &done);
    core.note_structure_read(handle, at, e, done, 12);
  }
  Group previous = group_at(around);
  const std::int64_t n = payload(load_i32(around + kPrefixSize));
  std::int64_t next_at = a + n + kPrefixSize;
  std::uint8_t behind[kPrefixSize] = {};
  done = 0;
  if (next_at <= kMaxOffset) {
    const auto at = static_cast<std::uint32_t>(next_at);
    const int e = core.files.read_at(handle, at, behind, kPrefixSize, &done);
    core.note_structure_read(handle, at, e, done, kPrefixSize);
  }
  Group next = done == kPrefixSize ? group_at(behind) : Group{};

  std::int64_t size = n;
  std::int64_t start = a;
  if (next.looks_free) {
    std::int64_t q = payload(next.length);
    if (find_extent(core, TreeKey{static_cast<std::int32_t>(q), static_cast<std::int32_t>(next_at)}) == 0 ||
        next_at + q + kPrefixSize > kMaxOffset) {
      core.set_error(err::kMissingExtent);
      return false;
    }
    delete_found(core);
    size += q + kPrefixSize;
  }
  bool merged_back = false;
  if (previous.looks_free) {
    std::int64_t p = payload(previous.length);
    std::int64_t before = a - p - kPrefixSize;
    if (before >= static_cast<std::int64_t>(hdr::kSize) && size + p + kPrefixSize <= kMaxOffset &&
        find_extent(core, TreeKey{static_cast<std::int32_t>(p), static_cast<std::int32_t>(before)}) == 1) {
      delete_found(core);
      size += p + kPrefixSize;
      start = before;
      merged_back = true;
    }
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
