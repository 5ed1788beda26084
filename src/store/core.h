// The store's one state object: StoreState, the tables, the host services and
// the call in progress. Every module works on a Core passed to it.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dbv/clock.h"
#include "dbv/files.h"
#include "dbv/frame.h"
#include "dbv/memory.h"
#include "store/areas/header.h"
#include "store/space/node_buffer.h"
#include "store/state/errors.h"
#include "store/state/state.h"

namespace dbv::journal {
class JournalFiles;
}

namespace dbv::store {

class Core {
 public:
  // A store's core: every file call goes through its journal.
  Core(journal::JournalFiles& journal, Memory& memory, Clock& clock);
  // A core without a journal, for tests of the modules below it.
  Core(Files& files, Memory& memory, Clock& clock) : files(files), memory(memory), clock(clock), journal(nullptr) {}

  Files& files;
  Memory& memory;
  Clock& clock;
  StoreState st;

  // The tables: one host memory block holding buffer_count NodeBuffers and
  // behind them area_count + 1 AreaSlots, and the two reference tables.
  std::uint32_t tables_address = 0;  // 0 = the tables do not exist
  std::vector<std::uint8_t*> node_table;
  std::vector<std::uint8_t*> area_table;

  // The journal that `files` is, null for a core without one.
  journal::JournalFiles* const journal;

  // The header bytes last written through each handle, kept only while the
  // file can hold nothing else: a header write that would repeat them is
  // skipped. Forgotten at every open and every re-read of the header.
  std::unordered_map<int, std::array<std::uint8_t, hdr::kSize>> header_on_file;

  // The handles of areas opened read-only: a release there is refused before
  // it writes anything.
  std::unordered_set<int> read_only_handles;

  // The current area's header as the value frame in progress found it, put
  // back should the operation throw; frame_header_handle is its handle, 0
  // outside a frame.
  std::array<std::uint8_t, hdr::kSize> frame_header{};
  std::int16_t frame_header_handle = 0;

  // The call in progress; the writers of structured values read argument 1 from it.
  Frame* frame = nullptr;

  // Set when a write of a node, a header, a free tag or a commit failed or came
  // up short during the call in progress; the call then ends with 7102.
  bool structure_write_failed = false;

  // Set when a read of a node or of a block's neighbours failed or came back
  // short during the call in progress, or when the tree named space beyond the
  // end of the file: the operation worked on bytes that are not the file's,
  // and from then on it writes nothing (the call ends with 7202).
  bool structure_read_failed = false;

  bool tables_exist() const { return tables_address != 0; }
  // REQUIRES: tables_exist(), 0 <= index <= area_count.
  SlotView slot(int index) const { return SlotView(area_table[static_cast<std::size_t>(index)]); }
  // REQUIRES: tables_exist().
  SlotView current() const { return slot(st.current_area); }
  // REQUIRES: tables_exist(), 0 <= index < buffer_count.
  NodeBufferView buffer(int index) const { return NodeBufferView(node_table[static_cast<std::size_t>(index)]); }
  int buffer_count() const { return static_cast<int>(node_table.size()); }

  // True when area `index` (0-based) holds an open file.
  bool area_open(int index) const {
    return tables_exist() && index >= 0 && index < st.area_count && slot(index).handle() != -1;
  }

  void set_error(int code) { st.last_error = static_cast<std::int16_t>(code); }

  // Records the outcome of a write of the store's own structures.
  void note_structure_write(int dos_error, std::uint32_t done, std::uint32_t wanted) {
    if (dos_error != 0 || done != wanted) structure_write_failed = true;
  }
  // Records a read of the store's own structures: a failure, or one that came
  // back short (a node or a neighbour beyond the end of a file cut short).
  void note_structure_read(int dos_error, std::uint32_t done, std::uint32_t wanted) {
    if (dos_error != 0 || done < wanted) refuse_unread();
  }
  // True when the file holds bytes at at + done, which a read stopped before.
  bool short_of_file(int handle, std::uint32_t at, std::uint32_t done) {
    std::uint32_t size = 0;
    return files.size(handle, &size) == 0 && static_cast<std::uint64_t>(at) + done < size;
  }
  // Fails the call in progress as a read of bytes that are not there.
  void refuse_unread() {
    structure_read_failed = true;
    set_error(err::kStructureRead);
  }
  void note_structure_result(int dos_error) {
    if (dos_error != 0) structure_write_failed = true;
  }
};

}  // namespace dbv::store
