/*
 * Binds files and journal to one object, which must outlive the core.
 */
#include "store/core.h"

#include "store/journal/journal_files.h"

namespace dbv::store {

Core::Core(journal::JournalFiles& journal, Memory& memory, Clock& clock)
    : files(journal), memory(memory), clock(clock), journal(&journal) {}

}  // namespace dbv::store
