// Shared access. On a shared file every value operation runs under a lock on
// the header region, bytes 0 to 85: take the lock, re-read the header and
// forget every cached node (another process may have changed the tree), work,
// write back every changed node and header, commit, release the lock.
#include <cstring>

#include "store/areas/areas.h"
#include "store/areas/locking.h"
#include "store/journal/journal_files.h"
#include "store/space/node_cache.h"

namespace dbv::store {

namespace {
constexpr int kHeaderReadAttempts = 10;
constexpr std::uint32_t kLockRetryMicros = 1000;

// Whether another area of this store holds the whole-file lock of the file
// behind `handle`: then no wait can end, since only this store could release it.
bool held_by_another_area(Core& core, std::int16_t handle) {
  for (int i = 0; i < core.st.area_count; ++i) {
    if (i == core.st.current_area || !core.area_open(i)) continue;
    SlotView other = core.slot(i);
    if (other.share_mode() != hdr::kShareShared || other.file_lock() != hdr::kFileLocked) continue;
    bool same = false;
    if (core.files.same_file(handle, other.handle(), &same) == dos::kOk && same) return true;
  }
  return false;
}
}  // namespace

bool needs_header_lock(const Core& core) {
  if (!core.area_open(core.st.current_area)) return false;
  SlotView slot = core.current();
  return slot.share_mode() == hdr::kShareShared && slot.file_lock() != hdr::kFileLocked;
}

namespace {
// Waits for the header lock, whole or (`shared`) beside other readers; false
// with 5201 when the wait ends without it.
bool take_header_lock(Core& core, std::int16_t handle, bool shared) {
  // Monotonic ticks, so a wait across midnight keeps its time-out.
  std::uint64_t deadline = core.clock.monotonic_ticks() +
                           static_cast<std::uint64_t>(kTicksPerSecond) * static_cast<std::uint16_t>(core.st.lock_wait);
  for (bool first = true;; first = false) {
    int e = shared ? core.files.lock_shared(handle, 0, kHeaderRegion) : core.files.lock(handle, 0, kHeaderRegion);
    if (e == dos::kOk || e == dos::kInvalidFunction) return true;
    // The areas' locks cannot change while this one waits: asked once.
    if ((first && held_by_another_area(core, handle)) ||
        (core.st.lock_wait != 0 && core.clock.monotonic_ticks() > deadline)) {
      core.set_error(err::kLockTimeout);
      return false;
    }
    core.clock.pause(kLockRetryMicros);
  }
}
}  // namespace

bool lock_header(Core& core, std::int16_t handle, bool blocks_only) {
  if (needs_header_lock(core) && blocks_only) {
    // Readers of value blocks change nothing, so that they may read beside
    // one another; a writer takes the lock whole and waits for them all.
    if (!take_header_lock(core, handle, true)) return false;
    bool quiet = false;
    try {
      quiet = core.journal == nullptr || core.journal->quiet_at_header_lock(handle);
    } catch (...) {
      (void)core.files.unlock(handle, 0, kHeaderRegion);  // failing already
      throw;
    }
    if (quiet) {
      invalidate_buffers(core);
      if (core.tables_exist()) core.current().set_dirty(false);
      return true;
    }
    // What a crashed writer left is healed under the whole lock.
    (void)core.files.unlock(handle, 0, kHeaderRegion);  // held: it is released
  }
  if (needs_header_lock(core)) {
    if (!take_header_lock(core, handle, false)) return false;
    // What a crashed writer left is dealt with before the header is read.
    // Should the recovery or the read throw (no memory for the journal's
    // bytes), the lock goes with it: held, it would keep every later call of
    // this store waiting.
    int e = 0;
    bool reread = false;
    try {
      if (core.journal != nullptr) core.journal->recover_at_header_lock(handle);
      invalidate_buffers(core);
      // Readers of value blocks need no header: its signature never changes.
      reread = blocks_only || reread_header(core, handle, false, &e);
    } catch (...) {
      (void)core.files.unlock(handle, 0, kHeaderRegion);  // failing already
      throw;
    }
    if (!reread) {
      (void)core.files.unlock(handle, 0, kHeaderRegion);  // failing already
      core.set_error(err::kHeaderReread + e);
      return false;
    }
    // Whoever finds a live journal he cannot apply reads nothing: the
    // file's bytes are not what its writers were told.
    if (core.journal != nullptr && core.journal->unapplied(handle)) {
      (void)core.files.unlock(handle, 0, kHeaderRegion);  // failing already
      core.set_error(err::kJournalUnapplied);
      return false;
    }
  }
  if (core.tables_exist()) core.current().set_dirty(false);
  return true;
}

bool reread_header(Core& core, std::int16_t handle, bool keep_file_lock, int* dos_error) {
  // Read into a copy, so that a header that never comes back whole leaves the
  // slot (its handle above all) as it was.
  core.header_on_file.erase(handle);
  std::uint8_t header[hdr::kReadSize];
  std::uint32_t done = 0;
  for (int attempt = 0; attempt < kHeaderReadAttempts; ++attempt) {
    *dos_error = core.files.read_at(handle, 0, header, hdr::kReadSize, &done);
    if (done == hdr::kReadSize) break;
  }
  if (done != hdr::kReadSize) return false;
  SlotView slot = core.current();
  std::string alias = slot.alias();
  std::string file_name = slot.file_name();
  std::int16_t file_lock = slot.file_lock();
  std::memcpy(slot.bytes(), header, hdr::kReadSize);
  slot.set_alias(alias);
  slot.set_file_name(file_name);
  slot.set_file_lock(keep_file_lock ? file_lock : 0);
  slot.set_handle(handle);
  return true;
}

void unlock_header(Core& core, std::int16_t handle) {
  flush_store(core);
  release_header_lock(core, handle);
}

void release_header_lock(Core& core, std::int16_t handle) {
  // Refused only when not held, which leaves nothing to release.
  if (needs_header_lock(core)) (void)core.files.unlock(handle, 0, kHeaderRegion);
}

void flush_store(Core& core) {
  if (!core.tables_exist()) return;
  flush_nodes(core);
  for (int i = 0; i < core.st.area_count; ++i) {
    const SlotView slot = core.slot(i);
    if (slot.dirty() && slot.open()) write_header(core, i);
  }
  if (core.st.commit_switch == 0) return;
  for (int i = 0; i < core.st.area_count; ++i) {
    std::int16_t handle = core.slot(i).handle();
    if (handle > 0) core.note_structure_result(core.files.commit(handle));
  }
}

}  // namespace dbv::store
