// The frame every value entry point runs in: clear last_error, resolve the
// area argument, take the header lock of a shared file, work, flush and
// unlock, and put the previous current area back on every exit. What throws
// inside the frame (an allocation that fails) abandons the operation as a
// failed write is abandoned before the exception goes on.
#pragma once

#include <cstdint>
#include <utility>

#include "store/core.h"

namespace dbv::store {

// The previous current_area, or -1 (7401) when argument k names no area.
// An absent argument leaves the current area in place.
int resolve_area_argument(Core& core, const Frame& frame, int k);

// What an operation's work touches of its file: a read of value blocks needs
// neither the header nor the tree.
enum class FrameWork : bool { kAny, kReadsBlocks };

// Runs `work` (a callable taking no arguments) inside the frame. The frame's
// result is `neutral` unless work sets another.
template <typename Work>
void run_value_frame(Core& core, Frame& frame, int area_argument, Item neutral, Work&& work,
                     FrameWork kind = FrameWork::kAny);

// The frame's steps, for run_value_frame. leave_value_frame is false when the
// operation was undone whole: its writes could not be applied (7102), it
// failed after releasing the old value (4001, 7101, 7103, 9003), or it worked
// on a node that could not be read (7202).
bool enter_value_frame(Core& core, Frame& frame, int area_argument, std::int16_t* previous,
                       FrameWork kind = FrameWork::kAny);
bool leave_value_frame(Core& core, std::int16_t previous);
// After a throw inside the frame: none of the operation's writes reach the
// file, the caches and the header image follow the file, the header lock is
// released and `previous` is current again. Allocates nothing it needs.
void abandon_value_frame(Core& core, std::int16_t previous) noexcept;

// After a throw out of any entry point: no operation stays in progress,
// `area` is current again and the call leaves no failure flags behind.
void abandon_call(Core& core, std::int16_t area) noexcept;

template <typename Work>
void run_value_frame(Core& core, Frame& frame, int area_argument, Item neutral, Work&& work, FrameWork kind) {
  frame.return_item(neutral);
  std::int16_t previous = core.st.current_area;
  try {
    if (!enter_value_frame(core, frame, area_argument, &previous, kind)) return;
    std::forward<Work>(work)();
    if (!leave_value_frame(core, previous)) frame.return_item(std::move(neutral));
  } catch (...) {
    abandon_value_frame(core, previous);
    frame.return_item(std::move(neutral));
    throw;
  }
}

}  // namespace dbv::store
