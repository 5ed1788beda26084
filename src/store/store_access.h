// The state behind a Store, for the library's own tools and tests, which
// work on a store's files below its entry points (a read-only open, a
// rebuild through the store's own tree code). Not installed: embedders see
// only dbv/store.h.
#pragma once

#include "dbv/store.h"
#include "store/areas/locked_reads.h"
#include "store/core.h"
#include "store/journal/journal_files.h"

namespace dbv {

class Store::Impl {
 public:
  Impl(Files& files, Memory& memory, Clock& clock) : files(files), journal(this->files), core(journal, memory, clock) {}

  // The caller's files, below the journal; what a shared file's header lock
  // lets the store keep is kept here, and every call of the store's own file
  // helpers passes here too, so that their writes drop it.
  store::LockedReads files;
  journal::JournalFiles journal;
  store::Core core;
};

Store::Impl& impl_of(Store& store);

namespace store {
inline Core& core_of(Store& store) { return impl_of(store).core; }
}  // namespace store

}  // namespace dbv
