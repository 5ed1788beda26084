// V_ARRSTART(pointer): positions the current area's file at the first
// ElementRecord of a stored array and returns its element count, so that
//   n := V_ARRSTART(p); a := ARRAY(n); V_LOADARR(@a)
// reads the array back. A blank pointer gives 0; any failure -1.
#include "store/areas/value_frame.h"
#include "store/entries.h"
#include "store/state/bytes.h"
#include "store/structured/element_record.h"
#include "store/values/pointer.h"

namespace dbv::store {

void v_arrstart(Core& core, Frame& frame) {
  // No area argument: the frame works on the current area.
  run_value_frame(core, frame, 0, Item::Integer(-1), [&] {
    ValuePointer pointer;
    BlockPrefix prefix;
    if (validate_pointer_argument(core, frame, 1, &pointer, &prefix) != 0) return;
    if (pointer.state == kPointerBlank) {
      frame.return_integer(0);
      return;
    }
    if (prefix.type != type::kArray) {
      core.set_error(err::kNotReadable);
      return;
    }
    std::int16_t handle = core.current().handle();
    std::uint8_t count[kArrayCountSize] = {};
    std::uint32_t done = 0;
    std::uint32_t body = pointer.offset + kPrefixSize;
    if (int e = core.files.read_at(handle, body, count, kArrayCountSize, &done)) {
      core.set_error(err::kValueRead + 10 * e);
      return;
    }
    std::uint32_t first_record = 0;
    // A seek from the start to a 32-bit position fails only on a closed handle.
    (void)core.files.seek(handle, body + kArrayCountSize, dos::kFromStart, &first_record);
    frame.return_integer(load_u16(count));
  });
}

}  // namespace dbv::store
