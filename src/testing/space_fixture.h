// A DBV file open in an in-memory store, for tests of the space module: a Core
// whose tables and areas are set up as V_USE leaves them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbv/clock.h"
#include "dbv/memory.h"
#include "store/core.h"
#include "testing/fake_clock.h"
#include "testing/memory_files.h"
#include "tools/verify/verify.h"

namespace dbv::testing {

// One node as it stands in a file's bytes.
struct NodeImage {
  std::int32_t next_free = 0;
  std::uint8_t kind = 0;
  std::int32_t self_offset = 0;
  int count = 0;
  int level = 0;
  struct Entry {
    std::int32_t size, offset, link;
  };
  std::vector<Entry> entries;  // the first `count` (at most 84)
};
NodeImage node_at(const std::vector<std::uint8_t>& bytes, std::uint32_t offset);

class SpaceFile {
 public:
  // Opens a new file "A.DBV" exclusively in area 1 with `buffers` node buffers,
  // over `files` when given (it must outlive the fixture).
  explicit SpaceFile(int buffers = 3, MemoryFiles* files = nullptr);
  ~SpaceFile();

  // Opens another new file in the next free area and makes it current.
  int open_another(const std::string& name);
  void select(int area) { core.st.current_area = static_cast<std::int16_t>(area); }

  MemoryFiles::Bytes& bytes() { return files.bytes_of(core.current().handle()); }
  store::SlotView header() { return core.current(); }
  void flush();

  // Allocates a block of payload n and writes it as a value would be written
  // (prefix with counter 1, type 3, then max(n, 6) bytes). -1 on refusal.
  std::int32_t put(std::int32_t n);
  // Releases the block at `offset`, as V_DELETE does.
  bool drop(std::int32_t offset);
  // The verifier's findings on the file as flushed, one per line ("" = sound).
  // Inline, so that only the tests that ask for it need the tools library.
  std::string findings(bool match_extents = true) {
    flush();
    tools::VerifyOptions options;
    options.match_free_extents = match_extents;
    std::string out;
    for (const auto& f : tools::verify_dbv(bytes(), options).findings) out += f.sentence + "\n";
    return out;
  }

  std::unique_ptr<MemoryFiles> own_files;
  MemoryFiles& files;
  Memory memory;
  FakeClock clock;
  store::Core core;
};

}  // namespace dbv::testing
