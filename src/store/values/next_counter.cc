// V_NEXTCNT: the counter the next store through a pointer gives its block,
// as a signed 8-bit number. It reads no file and leaves last_error to decoding.
#include "store/entries.h"
#include "store/values/pointer.h"

namespace dbv::store {

void v_nextcnt(Core& core, Frame& frame) {
  ValuePointer pointer;
  if (!frame.is_character(1) || !decode_pointer(core, frame.text(1), &pointer)) {
    frame.return_integer(next_random(core.st, 127, 0));
    return;
  }
  frame.return_integer(static_cast<std::int8_t>(static_cast<std::uint8_t>(pointer.counter + 1)));
}

}  // namespace dbv::store
