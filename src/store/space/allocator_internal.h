// What allocation and release share: the file's size, the room check before
// an insertion, the leaf entry a lookup found, and the writes of free space.
#pragma once

#include <cstdint>
#include <span>

#include "format/free_tag.h"
#include "store/core.h"

namespace dbv::store::space {

inline constexpr std::int64_t kMinPayload = 6;
inline constexpr std::uint8_t kFreeCounter = format::free_tag::kCounterValue;

std::uint32_t file_size(Core& core);
// Whether the tree can take the insertion of the extent (size, offset), once
// an entry of each leaf in `losing` is deleted: no split of a five-level root,
// and room in the file for the new nodes it needs. False with last_error 9003
// or 7103.
bool can_insert(Core& core, std::int32_t size, std::int32_t offset, std::span<const std::int32_t> losing);
void insert_extent(Core& core, std::int32_t size, std::int32_t offset);
// The leaf entry the descent path points at, and its removal.
EntryView found_entry(Core& core);
void delete_found(Core& core);
// A block's payload as its space counts it: at least 6 bytes.
inline std::int64_t payload(std::int32_t length) { return length < kMinPayload ? kMinPayload : length; }
// Whether the extent lies wholly inside the file. One that does not (the tree
// of a file cut short) is damage: taking or merging it would write where
// nothing was read.
bool extent_in_file(Core& core, std::int64_t offset, std::int64_t size);
// Writes bytes of the store's own structures, noting a failure; nothing once a
// structure read of the operation failed.
void write_at(Core& core, std::int64_t offset, const std::uint8_t* bytes, std::uint32_t n);

}  // namespace dbv::store::space
