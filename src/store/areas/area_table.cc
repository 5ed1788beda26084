// The area table: up to area_count open DBV files, each in an area known by a
// number and an alias, plus the no-area slot at index area_count that becomes
// current after an invalid selection and never holds a file.
//
// The tables are one host block: buffer_count NodeBuffers of 1052 bytes, then
// area_count + 1 slots of 86 bytes. They are created by the first open and
// released by the last close; the counts change only while they do not exist.
#include <cstring>

#include "store/journal/journal_files.h"

#include "store/areas/areas.h"
#include "store/areas/locking.h"
#include "store/space/node_cache.h"

namespace dbv::store {

namespace {
std::size_t tables_size(int areas, int buffers) {
  return static_cast<std::size_t>(areas) * hdr::kSize + static_cast<std::size_t>(buffers) * node::kBufferSize +
         hdr::kSize;
}
bool take_opened(Core& core, std::string_view path, std::optional<std::string_view> alias, int handle,
                 std::int16_t share_mode, int access);
}  // namespace

bool tables_fit(int areas, int buffers) { return tables_size(areas, buffers) <= Memory::kMaxBlock; }

bool allocate_tables(Core& core) {
  if (core.tables_exist()) return true;
  next_random(core.st, 0, core.clock.ticks_since_midnight());
  int buffers = core.st.buffer_count;
  int areas = core.st.area_count;
  // The area count may have shrunk below a current area kept from the old
  // tables (or from an invalid selection): that area is gone, so the no-area
  // slot is current.
  if (core.st.current_area > areas) core.st.current_area = static_cast<std::int16_t>(areas);
  // The reference tables first: the tables exist only once all of them do.
  core.node_table.resize(static_cast<std::size_t>(buffers));
  core.area_table.resize(static_cast<std::size_t>(areas) + 1);
  std::uint32_t address = core.memory.allocate(tables_size(areas, buffers));
  if (address == 0) return false;
  std::uint8_t* block = core.memory.resolve(address, tables_size(areas, buffers));
  core.tables_address = address;
  for (int i = 0; i < buffers; ++i) {
    std::uint8_t* b = block + static_cast<std::size_t>(i) * node::kBufferSize;
    core.node_table[static_cast<std::size_t>(i)] = b;
    reset_buffer(core, i);
    store_u32(b + node::kBufEntryPointer, address + static_cast<std::uint32_t>(b - block) + node::kBufEntries);
  }
  std::uint8_t* slots = block + static_cast<std::size_t>(buffers) * node::kBufferSize;
  for (int i = 0; i <= areas; ++i) {
    core.area_table[static_cast<std::size_t>(i)] = slots + static_cast<std::size_t>(i) * hdr::kSize;
    core.slot(i).set_handle(-1);
  }
  return true;
}

void release_tables(Core& core) {
  if (!core.tables_exist()) return;
  core.memory.release(core.tables_address);
  core.tables_address = 0;
  core.node_table.clear();
  core.area_table.clear();
}

int find_free_area(const Core& core) {
  if (!core.tables_exist()) return -1;
  for (int i = 0; i < core.st.area_count; ++i) {
    if (!core.slot(i).open()) return i;
  }
  return -1;
}

int find_alias(const Core& core, std::string_view name) {
  if (!core.tables_exist() || name.size() > static_cast<std::size_t>(hdr::kAliasRoom)) return -1;
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(fold_upper(static_cast<std::uint8_t>(c)));
  for (int i = 0; i < core.st.area_count; ++i) {
    std::string alias = core.slot(i).alias();
    if (alias.size() == folded.size() &&
        compare_bytes(reinterpret_cast<const std::uint8_t*>(alias.data()),
                      reinterpret_cast<const std::uint8_t*>(folded.data()), alias.size()) == 0) {
      return i;
    }
  }
  return -1;
}

int select_area(Core& core, int index) {
  int previous = core.st.current_area;
  if (index == previous) return previous;
  if (index >= core.st.area_count || index < -1) {
    core.st.current_area = core.st.area_count;
    core.set_error(err::kSelectRange);
    return -1;
  }
  if (index == -1) {
    if (!core.tables_exist()) {
      core.st.current_area = 0;
    } else {
      int free_area = find_free_area(core);
      if (free_area == -1) {
        core.set_error(err::kNoFreeArea);
        free_area = core.st.area_count - 1;
      }
      core.st.current_area = static_cast<std::int16_t>(free_area);
    }
  } else {
    core.st.current_area = static_cast<std::int16_t>(index);
  }
  return previous;
}

bool close_area(Core& core, int index, bool release) {
  std::int16_t saved = core.st.current_area;
  core.st.current_area = static_cast<std::int16_t>(index);
  bool closed = false;
  if (core.area_open(index)) {
    flush_store(core);
    SlotView slot = core.slot(index);
    // A whole-file lock dies with its handle; say so in the slot as well.
    if (slot.file_lock() == hdr::kFileLocked) {
      (void)core.files.unlock(slot.handle(), 0, kHeaderRegion);  // the close releases it in any case
      slot.set_file_lock(0);
    }
    forget_file_buffers(core, slot.handle());
    core.read_only_handles.erase(slot.handle());
    core.note_structure_result(core.files.close(slot.handle()));
    slot.set_handle(-1);
    closed = true;
  }
  if (release && core.tables_exist() && find_open_area(core) == -1) release_tables(core);
  core.st.current_area = saved;
  return closed;
}

int find_open_area(const Core& core) {
  for (int i = 0; i < core.st.area_count; ++i) {
    if (core.area_open(i)) return i;
  }
  return -1;
}

bool open_area(Core& core, std::string_view path, std::optional<std::string_view> alias, int target,
               std::int16_t share_mode, int access) {
  if (!allocate_tables(core)) {
    core.set_error(err::kNewFileMemory);
    return false;
  }
  std::int16_t saved = core.st.current_area;
  auto fail = [&] {
    core.st.current_area = saved;
    return false;
  };
  if (target == -1) {
    int index = find_free_area(core);
    if (index == -1) {
      core.set_error(err::kNoFreeArea);
      return fail();
    }
    core.st.current_area = static_cast<std::int16_t>(index);
  } else if (target >= core.st.area_count) {
    // The no-area slot never holds a file: neither the flush nor V_CLOSEALL reaches it.
    core.set_error(err::kSelectRange);
    return fail();
  } else {
    close_area(core, target, false);
  }

  std::uint16_t saved_mode = core.st.default_share_mode;
  core.st.default_share_mode = static_cast<std::uint16_t>(share_mode);
  auto fail_open = [&] {
    core.st.default_share_mode = saved_mode;
    return fail();
  };
  bool found = false;
  (void)core.files.exists(path, &found);  // `found` stays false on failure; the create then reports it
  if (!found) {
    int created = 0;
    try {
      created = create_dbv_file(core, path);
    } catch (...) {
      // Left empty, the file would be refused as no DBV file by the next
      // V_USE: it goes as it came, holding nothing yet.
      (void)core.files.remove(path);
      core.st.default_share_mode = saved_mode;
      core.st.current_area = saved;
      throw;
    }
    if (created != 0) return fail_open();
  }
  int handle = 0;
  if (int e = core.files.open(path, access | share_mode, &handle)) {
    core.set_error(err::kOpen + 10 * e);
    return fail_open();
  }
  try {
    if (!take_opened(core, path, alias, handle, share_mode, access)) return fail_open();
  } catch (...) {
    // A handle kept nowhere would hold the file's share lock until the process ends.
    (void)core.files.close(handle);  // failing already
    SlotView slot = core.current();
    slot.set_handle(-1);
    slot.set_alias("");
    slot.set_file_name("");
    core.read_only_handles.erase(handle);
    core.st.default_share_mode = saved_mode;
    core.st.current_area = saved;
    throw;
  }
  core.st.default_share_mode = saved_mode;
  return true;
}

namespace {
// The open's second half: the header read into the current slot, the handle
// and the names set; false when the file is refused (its handle closed).
bool take_opened(Core& core, std::string_view path, std::optional<std::string_view> alias, int handle,
                 std::int16_t share_mode, int access) {
  SlotView slot = core.current();
  slot.set_share_mode(share_mode);
  core.header_on_file.erase(handle);
  std::uint32_t done = 0;
  // A failed read comes back short and refuses the file as a bad header.
  (void)core.files.read_at(handle, 0, slot.bytes(), hdr::kReadSize, &done);
  slot.set_dirty(false);
  slot.set_file_lock(0);
  // Offsets are signed 32-bit numbers: a longer file is no DBV file the
  // store can work on, and its size cannot even be told past 4 GiB.
  std::uint32_t size = 0;
  const bool over_limit = core.files.size(handle, &size) != dos::kOk || size > hdr::kMaxFileSize;
  // Read-only, a live journal cannot be applied: the file's bytes are not
  // what its writers were told.
  const bool unapplied = !over_limit && core.journal != nullptr && core.journal->unapplied(handle);
  if (over_limit || unapplied || done < hdr::kReadSize || !slot.signature_ok()) {
    core.set_error(over_limit ? err::kFileOverLimit : unapplied ? err::kJournalUnapplied : err::kBadHeader);
    (void)core.files.close(handle);  // nothing was written through it
    slot.set_handle(-1);
    slot.set_alias("");
    slot.set_file_name("");
    return false;
  }
  // What allocates comes before the slot holds the handle.
  std::string name = alias ? std::string(until_nul(*alias).substr(0, hdr::kAliasRoom)) : derive_name(path, '.');
  for (char& c : name) c = static_cast<char>(fold_upper(static_cast<std::uint8_t>(c)));
  const std::string file_name = derive_name(path, ' ');
  if (access == dos::kReadOnly) core.read_only_handles.insert(handle);
  slot.set_alias(name.substr(0, hdr::kAliasRoom));
  slot.set_file_name(file_name);
  slot.set_handle(static_cast<std::int16_t>(handle));
  return true;
}
}  // namespace

}  // namespace dbv::store
