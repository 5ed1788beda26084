#include "dbv/store.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "store/entries.h"
#include "store/store_access.h"

namespace dbv {

namespace store {

const std::vector<EntryPoint>& entry_table() {
  static const std::vector<EntryPoint> table = {
      {"V_LASTERR", v_lasterr},   {"V_SETSPARE", v_setspare}, {"V_RANDOM", v_random},
      {"V_NEWFILE", v_newfile},   {"V_USE", v_use},           {"V_SELECT", v_select},
      {"V_CLOSE", v_close},       {"V_CLOSEALL", v_closeall}, {"V_FILES", v_files},
      {"V_BUFFERS", v_buffers},   {"V_LOCKWAIT", v_lockwait}, {"V_COMMIT", v_commit},
      {"V_FLOCK", v_flock},       {"V_FUNLOCK", v_funlock},   {"V_NEXTCNT", v_nextcnt},
      {"V_REP", v_rep},           {"V_RETRIEVE", v_retrieve}, {"V_RET", v_retrieve},
      {"V_READELEM", v_readelem}, {"V_DELETE", v_delete},     {"V_LOADARR", v_loadarr},
      {"V_ARRSTART", v_arrstart}, {"V_JOURNAL", v_journal},   {"V_JCOMMIT", v_jcommit},
  };
  return table;
}

const EntryPoint* find_entry(std::string_view name) {
  const auto& table = entry_table();
  auto it = std::find_if(table.begin(), table.end(), [&](const EntryPoint& e) { return e.name == name; });
  return it == table.end() ? nullptr : &*it;
}

}  // namespace store

Store::Store(Files& files, Memory& memory, Clock& clock) : impl_(std::make_unique<Impl>(files, memory, clock)) {}

Store::~Store() {
  Frame frame;
  store::v_closeall(impl_->core, frame);
}

Store::Impl& impl_of(Store& store) { return *store.impl_; }

Files& Store::files() { return impl_->files; }

bool Store::call(std::string_view name, Frame& frame) {
  const store::EntryPoint* entry = store::find_entry(name);
  if (entry == nullptr) return false;
  store::Core& core = impl_->core;
  core.frame = &frame;
  core.structure_write_failed = false;
  core.structure_read_failed = false;
  entry->function(core, frame);
  if (core.structure_read_failed) core.set_error(store::err::kStructureRead);
  if (core.structure_write_failed) core.set_error(store::err::kStructureWrite);
  core.frame = nullptr;
  return true;
}

Item Store::call(std::string_view name, std::vector<Item> arguments) {
  Frame frame = Frame::Of(std::move(arguments));
  if (!call(name, frame)) throw std::invalid_argument("no entry point " + std::string(name));
  return frame.result();
}

int Store::last_error() const { return impl_->core.st.last_error; }

bool Store::has_entry(std::string_view name) { return store::find_entry(name) != nullptr; }

std::vector<std::string_view> Store::entry_names() {
  std::vector<std::string_view> names;
  for (const auto& e : store::entry_table()) names.push_back(e.name);
  return names;
}

}  // namespace dbv
