// dbv/session.h over the store's internals, beside the entry points.
#include "dbv/session.h"

#include "dbv/errors.h"
#include "store/areas/areas.h"
#include "store/areas/header.h"
#include "store/areas/locking.h"
#include "store/store_access.h"
#include "tools/common/journal_overlay.h"
#include "tools/common/store_reader.h"

namespace dbv {

std::string with_default_extension(std::string_view name) { return store::default_extension(name); }

int open_for_reading(Store& store, const std::string& path, std::string_view alias) {
  // V_USE would create a missing file even for reading, and reads shared only
  // with a whole-file share mode of its own choosing.
  bool found = false;
  (void)store.files().exists(path, &found);  // `found` stays false on every failure
  if (!found) return err::kOpen + 10 * dos::kFileNotFound;
  store::Core& core = store::core_of(store);
  if (!store::open_area(core, path, alias, -1, store::hdr::kShareShared, dos::kReadOnly)) {
    return core.st.last_error;
  }
  return 0;
}

int commit_written(Store& store) {
  // Between two operations nothing is dirty: the flush writes nothing and
  // only commits, through the journal's layer, which knows what to commit.
  store::Core& core = store::core_of(store);
  std::uint16_t was = core.st.commit_switch;
  core.st.commit_switch = 1;
  core.structure_write_failed = false;
  store::flush_store(core);
  core.st.commit_switch = was;
  return core.structure_write_failed ? err::kStructureWrite : 0;
}

StoredValue read_value(Store& store, Memory& memory, std::string_view alias, std::string_view pointer) {
  return tools::read_store_value(store, memory, alias, pointer);
}

std::unique_ptr<Files> NewJournalOverlayFiles(Files& inner) {
  return std::make_unique<tools::JournalOverlayFiles>(inner);
}

}  // namespace dbv
