// Allocation and release of blocks.
//
// A block goes into the smallest free extent whose size is exactly the length
// or at least 12 bytes more (a smaller surplus could not hold a free extent of
// its own), the lowest offset winning among equal sizes; otherwise at the end
// of the file. A released block is merged with a free extent directly before
// or after it; the FreeTags at both ends of every extent are what let a
// release find its free neighbours.
#include "store/space/allocator.h"

#include <cstring>

#include "store/space/node_cache.h"
#include "store/space/space_internal.h"
#include "store/space/tree.h"
#include "store/values/block.h"

namespace dbv::store {

using space::kMaxOffset;

namespace {
constexpr std::int64_t kMinPayload = 6;
constexpr std::int64_t kSplitSurplus = 12;
constexpr std::uint8_t kFreeCounter = 0xFF;
constexpr std::uint8_t kFreedMarker = 'x';

std::uint32_t file_size(Core& core) {
  std::uint32_t size = 0;
  core.files.size(space::current_handle(core), &size);
  return size;
}

// Whether the tree can take one insertion: no split of a five-level root, and
// room in the file for a new node at every level and a new root.
bool can_insert(Core& core) {
  if (!tree_can_grow(core)) {
    core.set_error(err::kTreeFull);
    return false;
  }
  std::int64_t needed = static_cast<std::int64_t>(core.current().height() + 1) * node::kGrowth;
  if (static_cast<std::int64_t>(file_size(core)) + needed > kMaxOffset) {
    core.set_error(err::kFileTooLarge);
    return false;
  }
  return true;
}

void insert_extent(Core& core, std::int32_t size, std::int32_t offset) {
  std::uint8_t entry[node::kEntrySize];
  store_i32(entry, size);
  store_i32(entry + 4, offset);
  store_i32(entry + 8, offset);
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

struct Group {
  std::int32_t length = 0;
  bool looks_free = false;
};

Group group_at(const std::uint8_t* bytes) {
  return Group{load_i32(bytes), bytes[4] == kFreeCounter && bytes[5] == 0};
}

std::int64_t payload(std::int32_t length) { return length < kMinPayload ? kMinPayload : length; }

void write_at(Core& core, std::int64_t offset, const std::uint8_t* bytes, std::uint32_t n) {
  std::uint32_t done = 0;
  int e = core.files.write_at(space::current_handle(core), static_cast<std::uint32_t>(offset), bytes, n, &done);
  core.note_structure_write(e, done, n);
}

bool allocate_at_end(Core& core, std::int64_t length, std::int32_t* offset) {
  core.st.alloc_retry = 0;
  std::uint32_t end = file_size(core);
  if (static_cast<std::int64_t>(end) + kMinPayload + length > kMaxOffset) {
    core.set_error(err::kFileTooLarge);
    return false;
  }
  *offset = static_cast<std::int32_t>(end);
  return true;
}
}  // namespace

void write_free_tags(Core& core, std::int32_t size, std::int32_t offset) {
  std::uint8_t tag[kPrefixSize];
  store_i32(tag, size);
  tag[4] = kFreeCounter;
  tag[5] = 0;
  write_at(core, offset, tag, kPrefixSize);
  write_at(core, static_cast<std::int64_t>(offset) + size, tag, kPrefixSize);
}

bool allocate_block(Core& core, std::int32_t n, std::int32_t* offset) {
  *offset = 0;
  if (!space::height_ok(core)) {
    core.set_error(err::kTreeFull);
    return false;
  }
  const std::int64_t length = payload(n);
  std::int64_t wanted = length;
  for (bool retry = false;; retry = true) {
    // No extent is that large: the sentinel would be the one found.
    if (wanted >= node::kSentinelSize) return allocate_at_end(core, length, offset);
    find_fit(core, static_cast<std::int32_t>(wanted));
    EntryView e = found_entry(core);
    std::int64_t size = e.size();
    std::int32_t at = e.offset();
    // Checked first: a request of 0x7FFFFFFF bytes must not take the sentinel whole.
    if (size == node::kSentinelSize) return allocate_at_end(core, length, offset);
    if (size == wanted && !retry) {
      delete_found(core);
      *offset = at;
      return true;
    }
    if (!retry && size < wanted + kSplitSurplus) {
      core.st.alloc_retry = 1;
      wanted = length + kSplitSurplus;
      continue;
    }
    if (!can_insert(core)) {
      core.st.alloc_retry = 0;
      return false;
    }
    std::int32_t rest_size = static_cast<std::int32_t>(size - length - kMinPayload);
    std::int32_t rest_offset = static_cast<std::int32_t>(at + length + kMinPayload);
    delete_found(core);
    insert_extent(core, rest_size, rest_offset);
    write_free_tags(core, rest_size, rest_offset);
    core.st.alloc_retry = 0;
    *offset = at;
    return true;
  }
}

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
  if (a >= kPrefixSize) core.files.read_at(handle, static_cast<std::uint32_t>(a - kPrefixSize), around, 12, &done);
  Group previous = group_at(around);
  const std::int64_t n = payload(load_i32(around + kPrefixSize));
  std::int64_t next_at = a + n + kPrefixSize;
  std::uint8_t behind[kPrefixSize] = {};
  done = 0;
  if (next_at <= kMaxOffset) {
    core.files.read_at(handle, static_cast<std::uint32_t>(next_at), behind, kPrefixSize, &done);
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
