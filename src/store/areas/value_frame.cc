#include "store/areas/value_frame.h"

#include "store/areas/areas.h"
#include "store/areas/locking.h"
#include "store/entries.h"

namespace dbv::store {

namespace {
std::int16_t current_handle(const Core& core) {
  return core.area_open(core.st.current_area) ? core.current().handle() : std::int16_t{-1};
}
}  // namespace

int resolve_area_argument(Core& core, const Frame& frame, int k) {
  int previous = core.st.current_area;
  int index;
  if (frame.is_character(k)) {
    index = find_alias(core, until_nul(frame.text(k)));
  } else if (frame.is_numeric(k)) {
    index = frame.integer(k) - 1;
  } else {
    return previous;
  }
  if (index >= 0 && index < core.st.area_count) {
    core.st.current_area = static_cast<std::int16_t>(index);
    return previous;
  }
  core.set_error(err::kNoSuchArea);
  return -1;
}

bool enter_value_frame(Core& core, Frame& frame, int area_argument, std::int16_t* previous) {
  core.st.last_error = 0;
  int resolved = resolve_area_argument(core, frame, area_argument);
  if (resolved == -1) return false;
  *previous = static_cast<std::int16_t>(resolved);
  if (!lock_header(core, current_handle(core))) {
    core.st.current_area = *previous;
    return false;
  }
  return true;
}

void leave_value_frame(Core& core, std::int16_t previous) {
  unlock_header(core, current_handle(core));
  core.st.current_area = previous;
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
    result = true;
    if (slot.share_mode() == hdr::kShareShared) {
      result = lock_header(core, slot.handle());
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
    core.current().set_file_lock(0);
    unlock_header(core, core.current().handle());
  }
  core.st.current_area = static_cast<std::int16_t>(previous);
  frame.return_logical(true);
}

}  // namespace dbv::store
