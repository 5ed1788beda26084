// V_LOCKWAIT, V_FLOCK and V_FUNLOCK.
#include "store/areas/locking.h"
#include "store/areas/value_frame.h"
#include "store/entries.h"

namespace dbv::store {

void v_lockwait(Core& core, Frame& frame) {
  frame.return_integer(core.st.lock_wait);
  // A negative or non-numeric argument leaves the wait as it was.
  if (frame.is_numeric(1) && frame.integer(1) >= 0) core.st.lock_wait = frame.integer(1);
}

void v_flock(Core& core, Frame& frame) {
  int previous = resolve_area_argument(core, frame, 1);
  if (previous == -1) {
    frame.return_logical(false);
    return;
  }
  bool result = false;
  if (core.area_open(core.st.current_area)) {
    SlotView slot = core.current();
    // An exclusive file needs no lock, so the answer is true without one.
    result = true;
    if (slot.share_mode() == hdr::kShareShared) {
      result = lock_header(core, slot.handle());
      // Once marked, needs_header_lock is false, so later operations neither take nor release the
      // region and the lock stays held.
      if (result) slot.set_file_lock(hdr::kFileLocked);
    }
  }
  core.st.current_area = static_cast<std::int16_t>(previous);
  frame.return_logical(result);
}

void v_funlock(Core& core, Frame& frame) {
  int previous = resolve_area_argument(core, frame, 1);
  if (previous == -1) {
    frame.return_logical(false);
    return;
  }
  if (core.area_open(core.st.current_area) && core.current().share_mode() == hdr::kShareShared) {
    // The mark goes first: the release inside unlock_header is skipped while needs_header_lock
    // sees a whole-file lock, and the region would stay locked.
    core.current().set_file_lock(0);
    unlock_header(core, core.current().handle());
  }
  core.st.current_area = static_cast<std::int16_t>(previous);
  frame.return_logical(true);
}

}  // namespace dbv::store
