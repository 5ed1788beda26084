// Placeholders until the area entry points land.
#include "store/entries.h"

namespace dbv::store {
void v_newfile(Core&, Frame& f) { f.return_integer(-1); }
// Callers number areas from 1, so -1 cannot be mistaken for an opened one.
void v_use(Core&, Frame& f) { f.return_integer(-1); }
void v_select(Core&, Frame& f) { f.return_integer(0); }
void v_close(Core&, Frame& f) { f.return_logical(false); }
void v_closeall(Core&, Frame& f) { f.return_nothing(); }
// Counts the areas the store has, whether or not they hold an open file.
void v_files(Core& c, Frame& f) { f.return_integer(c.st.area_count); }
void v_buffers(Core& c, Frame& f) { f.return_integer(c.st.buffer_count); }
void v_lockwait(Core& c, Frame& f) { f.return_integer(c.st.lock_wait); }
// The switch is kept as a number; any nonzero value reads as true.
void v_commit(Core& c, Frame& f) { f.return_logical(c.st.commit_switch != 0); }
void v_flock(Core&, Frame& f) { f.return_logical(false); }
void v_funlock(Core&, Frame& f) { f.return_logical(false); }
}  // namespace dbv::store
