#include "dbv/store.h"

#include <array>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "store/areas/value_frame.h"
#include "store/entries.h"
#include "store/store_access.h"

namespace dbv {

namespace store {

const std::vector<EntryPoint>& entry_table() {
  static const std::vector<EntryPoint> table = {
      {"V_LASTERR", v_lasterr},   {"V_SETSPARE", v_setspare}, {"V_RANDOM", v_random},     {"V_NEWFILE", v_newfile},
      {"V_USE", v_use},           {"V_SELECT", v_select},     {"V_CLOSE", v_close},       {"V_CLOSEALL", v_closeall},
      {"V_FILES", v_files},       {"V_BUFFERS", v_buffers},   {"V_LOCKWAIT", v_lockwait}, {"V_COMMIT", v_commit},
      {"V_FLOCK", v_flock},       {"V_FUNLOCK", v_funlock},   {"V_NEXTCNT", v_nextcnt},   {"V_REP", v_rep},
      {"V_RETRIEVE", v_retrieve}, {"V_RET", v_retrieve},      {"V_READELEM", v_readelem}, {"V_DELETE", v_delete},
      {"V_LOADARR", v_loadarr},   {"V_ARRSTART", v_arrstart}, {"V_JOURNAL", v_journal},   {"V_JCOMMIT", v_jcommit},
  };
  return table;
}

namespace {
// Every call looks its entry point up by name: an open-addressed table of
// the entry table's positions, hashed so that nearly every name is found in
// one probe (a linear search cost about a tenth of a cached read).
class EntryIndex {
 public:
  explicit EntryIndex(const std::vector<EntryPoint>& table) : table_(table) {
    slots_.fill(kEmpty);
    for (std::size_t i = 0; i < table.size(); ++i) {
      std::size_t s = hash(table[i].name);
      while (slots_[s] != kEmpty) s = (s + 1) % kSlots;
      slots_[s] = static_cast<std::uint8_t>(i);
    }
  }
  const EntryPoint* find(std::string_view name) const {
    for (std::size_t s = hash(name);; s = (s + 1) % kSlots) {
      if (slots_[s] == kEmpty) return nullptr;
      const EntryPoint& e = table_[slots_[s]];
      if (e.name == name) return &e;
    }
  }

 private:
  static constexpr std::size_t kSlots = 64;  // more than twice the entry points
  static constexpr std::uint8_t kEmpty = 0xFF;
  // The length, the two letters after "V_" and the last one put every name
  // of the table in a slot of its own; a name shorter than four letters is
  // hashed by its length alone.
  static std::size_t hash(std::string_view name) {
    std::size_t h = name.size();
    if (name.size() >= 4) {
      const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<std::uint8_t>(name[i])); };
      h += 11 * (byte(2) + byte(3)) + byte(name.size() - 1);
    }
    return h % kSlots;
  }
  const std::vector<EntryPoint>& table_;
  std::array<std::uint8_t, kSlots> slots_{};
};
}  // namespace

const EntryPoint* find_entry(std::string_view name) {
  static const EntryIndex index(entry_table());
  return index.find(name);
}

}  // namespace store

Store::Store(Files& files, Memory& memory, Clock& clock) : impl_(std::make_unique<Impl>(files, memory, clock)) {}

Store::~Store() {
  Frame frame;
  // A destructor lets nothing out; what could not be closed is as after a
  // failed V_CLOSEALL, and its journal is applied at the next open.
  try {
    store::v_closeall(impl_->core, frame);
  } catch (...) {
  }
}

Store::Impl& impl_of(Store& store) { return *store.impl_; }

Files& Store::files() { return impl_->files; }

Store::Entry Store::entry(std::string_view name) {
  const store::EntryPoint* point = store::find_entry(name);
  return point == nullptr ? Entry() : Entry(static_cast<int>(point - store::entry_table().data()));
}

std::string_view Store::Entry::name() const {
  return index_ < 0 ? std::string_view() : store::entry_table()[static_cast<std::size_t>(index_)].name;
}

bool Store::call(std::string_view name, Frame& frame) { return call(entry(name), frame); }

bool Store::call(Entry handle, Frame& frame) {
  if (!handle) return false;
  const store::EntryPoint* entry = &store::entry_table()[static_cast<std::size_t>(handle.index_)];
  store::Core& core = impl_->core;
  core.frame = &frame;
  core.structure_write_failed = false;
  core.structure_read_failed = false;
  // A value operation that throws has undone itself (run_value_frame); what
  // is left is the call's own state. An exhausted heap is reported as the
  // run time's memory is, by a code: the caller goes on with a sound store.
  const std::int16_t area = core.st.current_area;
  try {
    entry->function(core, frame);
  } catch (const std::bad_alloc&) {
    store::abandon_call(core, area);
    core.set_error(store::err::kArrayReadMemory);
    return true;
  } catch (...) {
    store::abandon_call(core, area);
    throw;
  }
  if (core.structure_read_failed) core.set_error(store::err::kStructureRead);
  if (core.structure_write_failed) core.set_error(store::err::kStructureWrite);
  core.frame = nullptr;
  return true;
}

Item Store::call(std::string_view name, std::vector<Item> arguments) {
  Frame frame = Frame::Of(std::move(arguments));
  if (!call(name, frame)) throw std::invalid_argument("no entry point " + std::string(name));
  return frame.take_result();
}

int Store::last_error() const { return impl_->core.st.last_error; }

bool Store::has_entry(std::string_view name) { return store::find_entry(name) != nullptr; }

std::vector<std::string_view> Store::entry_names() {
  std::vector<std::string_view> names;
  for (const auto& e : store::entry_table()) names.push_back(e.name);
  return names;
}

}  // namespace dbv
