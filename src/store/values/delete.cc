#include "store/areas/value_frame.h"
#include "store/entries.h"
#include "store/space/allocator.h"
#include "store/values/pointer.h"

namespace dbv::store {

namespace {
void release(Core& core, Frame& frame) {
  ValuePointer pointer;
  BlockPrefix prefix;
  if (validate_pointer_argument(core, frame, 1, &pointer, &prefix) != 0) return;
  if (pointer.state == kPointerBlank) {
    frame.return_text("");
    return;
  }
  if (prefix.type == type::kRefused || prefix.type == type::kFree) return;
  // The caller drops the value even when its space could not be given back;
  // last_error then tells that the space stays in use.
  release_block(core, static_cast<std::int32_t>(pointer.offset));
  frame.return_text("");
}
}  // namespace

void v_delete(Core& core, Frame& frame) {
  run_value_frame(core, frame, 2, Item::Logical(false), [&] { release(core, frame); });
}

}  // namespace dbv::store
