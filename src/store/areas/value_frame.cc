#include "store/areas/value_frame.h"

#include <cstring>

#include "store/areas/areas.h"
#include "store/areas/locking.h"
#include "store/journal/journal_files.h"
#include "store/space/node_cache.h"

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

bool enter_value_frame(Core& core, Frame& frame, int area_argument, std::int16_t* previous, FrameWork kind) {
  core.st.last_error = 0;
  int resolved = resolve_area_argument(core, frame, area_argument);
  if (resolved == -1) return false;
  *previous = static_cast<std::int16_t>(resolved);
  std::int16_t handle = current_handle(core);
  if (!lock_header(core, handle, kind == FrameWork::kReadsBlocks)) {
    core.st.current_area = *previous;
    return false;
  }
  if (handle > 0) {
    std::memcpy(core.frame_header.data(), core.current().bytes(), hdr::kSize);
    core.frame_header_handle = handle;
  }
  if (core.journal != nullptr && handle > 0) core.journal->begin_operation(handle);
  return true;
}

namespace {
// The file is as it was before the operation (or the cache holds bytes that
// are not the file's): the cache and the header image follow the file.
void follow_file(Core& core, std::int16_t handle) {
  if (handle <= 0) return;
  forget_file_buffers(core, handle);
  int ignored = 0;
  reread_header(core, handle, true, &ignored);
}

// Failures after an operation may have released the old value but before the
// new one was in place; under the journal such an operation is undone whole.
bool failed_midway(int code) {
  return code == err::kArrayReadMemory || code == err::kBlockWrite || code == err::kFileTooLarge ||
         code == err::kTreeFull;
}
}  // namespace

bool leave_value_frame(Core& core, std::int16_t previous) {
  std::int16_t handle = current_handle(core);
  flush_store(core);
  bool applied = true;
  // A structure write that failed or was refused (a damaged tree naming the
  // header, say) leaves the operation half done: none of it is applied.
  if (core.journal != nullptr && core.journal->in_operation() &&
      (failed_midway(core.st.last_error) || core.structure_read_failed || core.structure_write_failed)) {
    core.journal->abandon_operation();
    applied = false;
  } else if (core.journal != nullptr && !core.journal->end_operation(core.st.commit_switch != 0)) {
    core.set_error(err::kStructureWrite);
    applied = false;
  }
  core.frame_header_handle = 0;
  if (!applied || core.structure_read_failed) follow_file(core, handle);
  release_header_lock(core, handle);
  core.st.current_area = previous;
  return applied;
}

void abandon_value_frame(Core& core, std::int16_t previous) noexcept {
  std::int16_t handle = current_handle(core);
  if (core.journal != nullptr) core.journal->abandon_operation();
  if (handle > 0) {
    // The file is as the frame found it, and so is the header image put back;
    // then it is read again, since a recovery left pending reads the file
    // whole first. Should that read throw too, the image put back stands.
    forget_file_buffers(core, handle);
    core.header_on_file.erase(handle);
    if (core.frame_header_handle == handle) std::memcpy(core.current().bytes(), core.frame_header.data(), hdr::kSize);
    try {
      int ignored = 0;
      reread_header(core, handle, true, &ignored);
    } catch (...) {
    }
  }
  core.frame_header_handle = 0;
  release_header_lock(core, handle);  // refused when it was not taken
  core.st.current_area = previous;
}

void abandon_call(Core& core, std::int16_t area) noexcept {
  if (core.journal != nullptr) core.journal->abandon_operation();
  if (core.tables_exist() && area > core.st.area_count) area = core.st.area_count;
  core.st.current_area = area;
  core.structure_write_failed = false;
  core.structure_read_failed = false;
  core.frame = nullptr;
}

}  // namespace dbv::store
