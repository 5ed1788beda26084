// Placeholders until the structured value entry points land.
#include "store/entries.h"

namespace dbv::store {
void v_loadarr(Core&, Frame& f) { f.return_nothing(); }
void v_arrstart(Core&, Frame& f) { f.return_integer(-1); }
}  // namespace dbv::store
