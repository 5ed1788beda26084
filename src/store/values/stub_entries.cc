// Placeholders until the value entry points land.
#include "store/entries.h"

namespace dbv::store {
void v_nextcnt(Core&, Frame& f) { f.return_nothing(); }
void v_rep(Core&, Frame& f) { f.return_logical(false); }
void v_retrieve(Core&, Frame& f) { f.return_text(""); }
void v_readelem(Core&, Frame& f) { f.return_text(""); }
void v_delete(Core&, Frame& f) { f.return_logical(false); }
}  // namespace dbv::store
