// V_COMMIT, V_JCOMMIT and V_JOURNAL.
#include "store/entries.h"
#include "store/journal/journal_files.h"

namespace dbv::store {

void v_journal(Core& core, Frame& frame) {
  // The setting is read before the argument is applied, so the reply is the old value and a caller
  // can put it back later.
  bool on = core.journal != nullptr && core.journal->enabled();
  frame.return_logical(on);
  if (core.journal != nullptr && frame.is_logical(1)) core.journal->set_enabled(frame.logical(1));
}

void v_jcommit(Core& core, Frame& frame) {
  // Without a journal the reply is false and the argument is ignored.
  bool on = core.journal != nullptr && core.journal->journal_only();
  frame.return_logical(on);
  if (core.journal != nullptr && frame.is_logical(1)) core.journal->set_journal_only(frame.logical(1));
}

// flush_store tests this switch before it commits files.
void v_commit(Core& core, Frame& frame) {
  frame.return_logical(core.st.commit_switch != 0);
  if (frame.is_logical(1)) core.st.commit_switch = frame.logical(1) ? 1 : 0;
}

}  // namespace dbv::store
