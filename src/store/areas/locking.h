// Shared access: the lock on the header region (bytes 0 to 85) of a shared
// file, and the flush that ends every operation.
#pragma once

#include <cstdint>

#include "store/core.h"

namespace dbv::store {

inline constexpr std::uint32_t kHeaderRegion = hdr::kLockRegion;

// True when the current area is open, shared and not under a whole-file lock.
bool needs_header_lock(const Core& core);
// Takes the header lock of the current area's file when it needs one, then
// re-reads the header and empties the node cache. False with last_error 5201
// or 8201 + DOS error. An operation that only reads value blocks
// (`blocks_only`) uses nothing of the header but what no peer changes (its
// signature): it is not read again.
bool lock_header(Core& core, std::int16_t handle, bool blocks_only = false);
// Flushes, then releases the header lock when the current area needs one.
void unlock_header(Core& core, std::int16_t handle);
// Releases the header lock when the current area needs one, without a flush.
void release_header_lock(Core& core, std::int16_t handle);
// Reads the current area's header afresh, keeping the slot's own fields (alias,
// file_name, share_mode, handle); file_lock becomes 0 unless `keep_file_lock`.
// False with the slot unchanged when fewer than 84 bytes came back after
// repeated reads; `dos_error` receives the last read's error.
bool reread_header(Core& core, std::int16_t handle, bool keep_file_lock, int* dos_error);
// Dirty nodes, then dirty headers of every area, then a commit of every open
// file (when the commit switch is on).
void flush_store(Core& core);

}  // namespace dbv::store
