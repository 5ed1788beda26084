// Every entry point of the store. Each takes the store and the call's frame,
// and leaves its result in the frame.
#pragma once

#include <string_view>

#include "store/core.h"

namespace dbv::store {

using EntryFunction = void (*)(Core&, Frame&);

struct EntryPoint {
  std::string_view name;  // at most ten characters
  EntryFunction function;
};

// The table of entry points by name.
const EntryPoint* find_entry(std::string_view name);
const std::vector<EntryPoint>& entry_table();

// Store state (state/entries.cc).
void v_lasterr(Core&, Frame&);
void v_setspare(Core&, Frame&);
void v_random(Core&, Frame&);
// Headers and new files (areas/header.cc).
void v_newfile(Core&, Frame&);
// Areas (areas/area_table.cc).
void v_use(Core&, Frame&);
void v_select(Core&, Frame&);
void v_close(Core&, Frame&);
void v_closeall(Core&, Frame&);
void v_files(Core&, Frame&);
void v_buffers(Core&, Frame&);
// Shared access (areas/locking.cc).
void v_lockwait(Core&, Frame&);
void v_commit(Core&, Frame&);
void v_journal(Core&, Frame&);
void v_jcommit(Core&, Frame&);
// Whole-file locks (areas/value_frame.cc).
void v_flock(Core&, Frame&);
void v_funlock(Core&, Frame&);
// Values (values/).
void v_nextcnt(Core&, Frame&);
void v_rep(Core&, Frame&);
void v_retrieve(Core&, Frame&);
void v_readelem(Core&, Frame&);
void v_delete(Core&, Frame&);
// Structured values (structured/).
void v_loadarr(Core&, Frame&);
void v_arrstart(Core&, Frame&);

}  // namespace dbv::store
