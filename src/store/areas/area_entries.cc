// V_USE, V_SELECT, V_CLOSE, V_CLOSEALL, V_FILES and V_BUFFERS.
#include "store/areas/areas.h"
#include "store/areas/locking.h"
#include "store/entries.h"
#include "store/space/node_cache.h"

namespace dbv::store {

namespace {
// Only the first three bytes count, in either case: "NEWER" asks for a new area, "NE" does not.
bool asks_for_new(std::string_view s) {
  if (s.size() < 3) return false;
  return fold_upper(static_cast<std::uint8_t>(s[0])) == 'N' && fold_upper(static_cast<std::uint8_t>(s[1])) == 'E' &&
         fold_upper(static_cast<std::uint8_t>(s[2])) == 'W';
}
}  // namespace

void v_use(Core& core, Frame& frame) {
  core.st.last_error = 0;
  if (frame.count() == 0) {
    close_area(core, core.st.current_area, true);
    frame.return_integer(core.st.current_area + 1);
    return;
  }
  if (!frame.is_character(1)) {
    core.set_error(err::kNameNotCharacter);
    frame.return_integer(-1);
    return;
  }
  std::string path = default_extension(until_nul(frame.text(1)));
  std::optional<std::string_view> alias;
  if (frame.is_character(2)) alias = frame.text(2);
  // -1 makes open_area look for the lowest closed area. An ordinary area has its file closed
  // before the new one is opened, so a failed open can leave that area empty.
  int target = frame.is_character(3) && asks_for_new(until_nul(frame.text(3))) ? -1 : core.st.current_area;
  auto share = static_cast<std::int16_t>(core.st.default_share_mode);
  // The fourth argument sets one of two things: a logical picks the share mode, while a text
  // starting with R picks read-only access and leaves the share mode at its default.
  if (frame.is_logical(4)) share = frame.logical(4) ? hdr::kShareExclusive : hdr::kShareShared;
  int access = dos::kReadWrite;
  if (frame.is_character(4)) {
    std::string_view mode = frame.text(4);
    if (!mode.empty() && (mode[0] == 'R' || mode[0] == 'r')) access = dos::kReadOnly;
  }
  bool opened = open_area(core, path, alias, target, share, access);
  frame.return_integer(opened ? core.st.current_area + 1 : -1);
}

void v_select(Core& core, Frame& frame) {
  core.st.last_error = 0;
  int index;
  if (frame.is_character(1)) {
    index = find_alias(core, until_nul(frame.text(1)));
    if (index == -1) {
      frame.return_integer(0);
      return;
    }
  } else if (frame.is_numeric(1)) {
    // V_SELECT 0 becomes index -1, which select_area takes as a request for the lowest closed
    // area.
    index = frame.integer(1) - 1;
  } else {
    frame.return_integer(core.st.current_area + 1);
    return;
  }
  // select_area gives the previous index, or -1 when the index is out of range, so the script sees
  // the old area number or 0.
  frame.return_integer(select_area(core, index) + 1);
}

void v_close(Core& core, Frame& frame) {
  core.st.last_error = 0;
  int index = core.st.current_area;
  if (frame.is_numeric(1)) {
    index = frame.integer(1) - 1;
  } else if (frame.is_character(1)) {
    index = find_alias(core, until_nul(frame.text(1)));
    if (index == -1) {
      frame.return_logical(false);
      return;
    }
  }
  frame.return_logical(close_area(core, index, true));
}

void v_closeall(Core& core, Frame& frame) {
  core.st.last_error = 0;
  frame.return_nothing();
  if (!core.tables_exist()) return;
  flush_store(core);
  for (int i = 0; i < core.st.area_count; ++i) {
    SlotView slot = core.slot(i);
    if (!slot.open()) continue;
    slot.set_file_lock(0);
    core.note_structure_result(core.files.close(slot.handle()));
    slot.set_handle(-1);
  }
  // A number left here would mark a later file as read-only if its open got the same handle,
  // because open_area adds to this set but does not remove from it.
  core.read_only_handles.clear();
  release_tables(core);
}

void v_files(Core& core, Frame& frame) {
  core.st.last_error = 0;
  std::int16_t old = core.st.area_count;
  if (core.tables_exist()) {
    core.set_error(err::kFilesWhileOpen);
  } else if (frame.is_numeric(1)) {
    std::int16_t wanted = frame.integer(1);
    if (wanted >= 1) {
      // Both counts share one block: 724 areas and 3 buffers take 725 * 86 + 3 * 1052 = 65506
      // bytes and fit, 725 areas do not.
      if (tables_fit(wanted, core.st.buffer_count)) {
        core.st.area_count = wanted;
      } else {
        core.set_error(err::kFilesTooLarge);
      }
    }
  }
  frame.return_integer(old);
}

void v_buffers(Core& core, Frame& frame) {
  core.st.last_error = 0;
  std::int16_t old = core.st.buffer_count;
  if (core.tables_exist()) {
    core.set_error(err::kBuffersWhileOpen);
  } else if (frame.is_numeric(1)) {
    std::int16_t wanted = frame.integer(1);
    // Out-of-range counts are moved to the nearest limit, 2 to 3 and 40 to 25, whereas V_FILES
    // ignores a count below 1.
    if (wanted < 3) wanted = 3;
    if (wanted > 25) wanted = 25;
    if (tables_fit(core.st.area_count, wanted)) {
      core.st.buffer_count = wanted;
    } else {
      core.set_error(err::kBuffersTooLarge);
    }
  }
  frame.return_integer(old);
}

}  // namespace dbv::store
