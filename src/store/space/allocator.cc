// Allocation of blocks. A block goes into the smallest free extent whose size
// is exactly the length or at least 12 bytes more (a smaller surplus could not
// hold a free extent of its own), the lowest offset winning among equal sizes;
// otherwise at the end of the file.
#include "store/space/allocator.h"

#include "store/space/allocator_internal.h"
#include "store/space/space_internal.h"
#include "store/space/tree.h"
#include "store/values/block.h"

namespace dbv::store {

using namespace space;

namespace {
constexpr std::int64_t kSplitSurplus = 12;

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
  store_i32(tag + format::free_tag::kSize, size);
  tag[format::free_tag::kCounter] = kFreeCounter;
  tag[format::free_tag::kType] = format::free_tag::kTypeValue;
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
    if (core.structure_read_failed || !extent_in_file(core, at, size)) {
      core.st.alloc_retry = 0;
      core.refuse_unread();
      return false;
    }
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
    std::int32_t rest_size = static_cast<std::int32_t>(size - length - kMinPayload);
    std::int32_t rest_offset = static_cast<std::int32_t>(at + length + kMinPayload);
    const std::int32_t found_leaf = core.current().path_offset(0);
    if (!can_insert(core, rest_size, rest_offset, {&found_leaf, 1})) {
      core.st.alloc_retry = 0;
      return false;
    }
    delete_found(core);
    insert_extent(core, rest_size, rest_offset);
    write_free_tags(core, rest_size, rest_offset);
    core.st.alloc_retry = 0;
    *offset = at;
    return true;
  }
}

}  // namespace dbv::store
