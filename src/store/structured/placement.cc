#include "store/structured/placement.h"

#include <limits>

#include "store/journal/journal_files.h"
#include "store/space/allocator.h"

namespace dbv::store {

void blank_pointer(ValuePointer* pointer) {
  pointer->offset = 0;
  pointer->counter = 0xFF;
  pointer->state = kPointerInvalid;
}

bool place_block(Core& core, ValuePointer* pointer, std::uint32_t size) {
  if (!core.area_open(core.st.current_area)) {
    core.set_error(err::kNoFileForReplace);
    blank_pointer(pointer);
    return false;
  }
  std::int32_t offset = 0;
  // Through the journal, a block larger than one record holds could never be
  // written: it is refused as too large before anything is, as one the file
  // could not hold is.
  const bool journaled = core.journal != nullptr && core.journal->enabled();
  if (size > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
      (journaled && size > journal::JournalFiles::kLargestBlock)) {
    core.set_error(err::kFileTooLarge);
    blank_pointer(pointer);
    return false;
  }
  if (!allocate_block(core, static_cast<std::int32_t>(size), &offset)) {
    blank_pointer(pointer);
    return false;
  }
  pointer->offset = static_cast<std::uint32_t>(offset);
  ++pointer->counter;
  return true;
}

bool finish_block(Core& core, ValuePointer* pointer, bool written) {
  if (!written) {
    core.set_error(err::kBlockWrite);
    blank_pointer(pointer);
  }
  return written;
}

}  // namespace dbv::store
