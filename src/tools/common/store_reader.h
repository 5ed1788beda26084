// Reads values through the store itself, from a file it opens read-only and
// shared, so that what `dbv get` prints is what the application would get.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dbv/clock.h"
#include "dbv/files.h"
#include "dbv/item.h"
#include "dbv/memory.h"
#include "dbv/session.h"
#include "dbv/store.h"
#include "tools/common/journal_overlay.h"

namespace dbv::tools {

using StoreValue = StoredValue;

// The value `pointer` designates in the area `alias` of `store`, read as the
// application reads it back: arrays through V_ARRSTART and V_LOADARR (which
// work on the current area, so `alias` must be current) under a whole-file
// lock that is let go after, addressed records into a block of `memory`, the
// memory the store was given.
StoreValue read_store_value(Store& store, Memory& memory, std::string_view alias, std::string_view pointer);

class StoreReader {
 public:
  // Null with `error` set to the store's code when the file cannot be opened;
  // a missing file is never created (5027, as DOS reports it).
  static std::unique_ptr<StoreReader> open(const std::string& path, int* error);
  ~StoreReader();

  StoreValue get(std::string_view pointer);
  // The file is read as it will be once its live journal is applied.
  bool through_journal() const { return overlay_->through_journal(); }

 private:
  StoreReader() = default;
  std::unique_ptr<Files> files_;
  std::unique_ptr<JournalOverlayFiles> overlay_;
  std::unique_ptr<Clock> clock_;
  Memory memory_;
  std::unique_ptr<Store> store_;  // after the services it uses, so it closes first
};

}  // namespace dbv::tools
