/*
 * Sets up a Core over in-memory files with one DBV file open, and lets a test allocate, write and
 * release blocks in it. Blocks from put go straight to the file, while changes the store still
 * holds in its buffers need flush before node_at or a look at the bytes can show them. Every call
 * works on the current area, which open_another moves to the file it opens.
 */
#include "testing/space_fixture.h"

#include <stdexcept>

#include "store/areas/areas.h"
#include "store/areas/locking.h"
#include "store/space/allocator.h"

namespace dbv::testing {

using store::load_i16;
using store::load_i32;

NodeImage node_at(const std::vector<std::uint8_t>& bytes, std::uint32_t offset) {
  NodeImage n;
  // Added in 64 bits, so an offset near 4 GB cannot wrap round and pass. A node that does not fit
  // comes back all zero.
  if (static_cast<std::uint64_t>(offset) + store::node::kImageSize > bytes.size()) return n;
  const std::uint8_t* p = bytes.data() + offset;
  n.next_free = load_i32(p);
  n.kind = p[5];
  n.self_offset = load_i32(p + 6);
  n.count = load_i16(p + 10);
  n.level = load_i16(p + 12);
  // count keeps the stored number even when it is out of range; only the entries are cut off at
  // the capacity, and a negative count gives none.
  for (int i = 0; i < n.count && i < store::node::kCapacity; ++i) {
    const std::uint8_t* e = p + store::node::kHeaderSize + store::node::kEntrySize * i;
    n.entries.push_back({load_i32(e), load_i32(e + 4), load_i32(e + 8)});
  }
  return n;
}

SpaceFile::SpaceFile(int buffers, MemoryFiles* other)
    : own_files(other ? nullptr : std::make_unique<MemoryFiles>()),
      files(other ? *other : *own_files),
      core(files, memory, clock) {
  core.st.buffer_count = static_cast<std::int16_t>(buffers);
  if (!store::open_area(core, "A.DBV", std::nullopt, 0, store::hdr::kShareExclusive, dos::kReadWrite)) {
    throw std::runtime_error("cannot open A.DBV");
  }
  // Areas count from 0 here, so this is area 1 to a caller.
  core.st.current_area = 0;
}

SpaceFile::~SpaceFile() {
  for (int i = 0; i < core.st.area_count; ++i) store::close_area(core, i, true);
}

int SpaceFile::open_another(const std::string& name) {
  if (!store::open_area(core, name, std::nullopt, -1, store::hdr::kShareExclusive, dos::kReadWrite)) {
    throw std::runtime_error("cannot open " + name);
  }
  // The alias is the name up to its first dot: "B.DBV" is found as "B".
  int area = store::find_alias(core, name.substr(0, name.find('.')));
  select(area);
  return area;
}

void SpaceFile::flush() { store::flush_store(core); }

std::int32_t SpaceFile::put(std::int32_t n) {
  std::int32_t at = 0;
  if (!store::allocate_block(core, n, &at)) return -1;
  // Payloads below six bytes still take six: n = 2 writes 12 bytes, n = 10 writes 16. The length
  // field keeps n itself.
  std::vector<std::uint8_t> block(6 + static_cast<std::size_t>(n < 6 ? 6 : n), 0x41);
  store::store_i32(block.data(), n);
  block[4] = 1;
  block[5] = 3;
  std::uint32_t done = 0;
  if (files.write_at(core.current().handle(), static_cast<std::uint32_t>(at), block.data(),
                     static_cast<std::uint32_t>(block.size()), &done) != dos::kOk ||
      done != block.size()) {
    return -1;
  }
  return at;
}

bool SpaceFile::drop(std::int32_t offset) { return store::release_block(core, offset); }

}  // namespace dbv::testing
