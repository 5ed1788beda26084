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

// Where each entry point is defined: V_NAME is v_name (V_RET is V_RETRIEVE's
// short name), in the file below src/store/ that heads its group.
// entry_index_test.cc holds this index to the entry table and the sources.
// state/entries.cc
void v_lasterr(Core&, Frame&);
void v_setspare(Core&, Frame&);
void v_random(Core&, Frame&);
// areas/header.cc
void v_newfile(Core&, Frame&);
// areas/area_entries.cc
void v_use(Core&, Frame&);
void v_select(Core&, Frame&);
void v_close(Core&, Frame&);
void v_closeall(Core&, Frame&);
void v_files(Core&, Frame&);
void v_buffers(Core&, Frame&);
// areas/lock_entries.cc
void v_lockwait(Core&, Frame&);
void v_flock(Core&, Frame&);
void v_funlock(Core&, Frame&);
// areas/commit_entries.cc
void v_commit(Core&, Frame&);
void v_jcommit(Core&, Frame&);
void v_journal(Core&, Frame&);
// values/next_counter.cc
void v_nextcnt(Core&, Frame&);
// values/replace.cc
void v_rep(Core&, Frame&);
// values/retrieve.cc
void v_retrieve(Core&, Frame&);
// values/read_element.cc
void v_readelem(Core&, Frame&);
// values/delete.cc
void v_delete(Core&, Frame&);
// structured/array_reader.cc
void v_loadarr(Core&, Frame&);
// structured/array_start.cc
void v_arrstart(Core&, Frame&);

}  // namespace dbv::store
