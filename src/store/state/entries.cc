/*
 * Three entry points over the store's state; an argument that is not numeric counts as absent.
 */
#include "store/entries.h"

namespace dbv::store {

void v_lasterr(Core& core, Frame& frame) {
  // Answered before the replacement, so the caller gets the old code.
  frame.return_integer(core.st.last_error);
  if (frame.is_numeric(1)) core.st.last_error = frame.integer(1);
}

void v_setspare(Core& core, Frame& frame) {
  frame.return_integer(core.st.last_error);
  if (frame.is_numeric(1)) core.st.spare_setting = frame.integer(1);
}

void v_random(Core& core, Frame& frame) {
  core.st.last_error = 0;
  // A modulus of 0 keeps the one in force.
  auto modulus = frame.is_numeric(1) ? static_cast<std::uint16_t>(frame.integer(1)) : std::uint16_t{0};
  auto seed = frame.is_numeric(2) ? static_cast<std::uint32_t>(frame.long_value(2)) : 0u;
  frame.return_integer(next_random(core.st, modulus, seed));
}

}  // namespace dbv::store
