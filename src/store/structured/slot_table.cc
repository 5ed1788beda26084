// SlotTables (type 19); their layout is in format/record.h.
#include <algorithm>
#include <vector>

#include "format/record.h"
#include "store/state/bytes.h"
#include "store/structured/body_reader.h"
#include "store/structured/placement.h"
#include "store/structured/run_writer.h"
#include "store/structured/structured.h"

namespace dbv::store {

namespace {
using format::slot_table::kBodyHead;
using format::slot_table::kHeaderSize;
using format::slot_table::kItemHead;
using format::slot_table::kSlotShift;
using format::slot_table::kSlotSize;
using format::slot_table::kTableSize;
// Room for many small items per write; an item that does not fit the room left bypasses it.
constexpr std::size_t kStagingSize = 8192;

struct Scan {
  std::size_t slots = 0;  // slots scanned
  std::uint16_t items = 0;
  std::uint32_t size = 0;  // the body's length
};

// Never scans beyond the T bytes of the table, whatever slot_shift says.
std::size_t slots_scanned(const std::uint8_t* header) {
  std::uint16_t t = load_u16(header + kTableSize);
  std::uint8_t shift = header[kSlotShift];
  // A shift of 16 or more leaves nothing of a 16-bit size, and testing for it keeps the shift
  // below the operand's width. With t = 40, a shift of 2 gives 10 slots; a shift of 0 gives 40,
  // which the min cuts to the slots that 40 bytes hold.
  std::size_t n = shift >= 16 ? 0 : std::size_t{t} >> shift;
  return std::min(n, t / kSlotSize);
}

// Checks the table and the items it refers to, and adds up the body size on the way. It touches no
// file, so a bad table is refused before a block is placed.
int scan(Core& core, std::string_view bytes, Scan* out) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (bytes.size() < kHeaderSize) return err::kRecordOutsideMemory;
  out->slots = slots_scanned(p);
  if (kHeaderSize + out->slots * kSlotSize > bytes.size()) return err::kRecordOutsideMemory;
  out->size = kBodyHead;
  for (std::size_t j = 0; j < out->slots; ++j) {
    std::uint32_t address = load_u32(p + kHeaderSize + j * kSlotSize);
    // Address 0 marks an empty slot, which takes no space in the body.
    if (address == 0) continue;
    const std::uint8_t* item = core.memory.resolve(address, 2);
    // Resolved twice: the first 2 bytes give the item's length, and only then can its whole extent
    // be checked.
    if (item == nullptr || core.memory.resolve(address, 2 + std::size_t{load_u16(item)}) == nullptr) {
      return err::kRecordOutsideMemory;
    }
    ++out->items;
    out->size += kItemHead + load_u16(item);
  }
  return err::kNone;
}
}  // namespace

int check_slot_table(Core& core, std::string_view bytes) {
  Scan s;
  return scan(core, bytes, &s);
}

// The body is the item count, the table's header, and for each used slot its number followed by
// the item. The size in the prefix comes from scan, so this loop must visit the same slots and
// pass over the same empty ones.
bool store_slot_table(Core& core, ValuePointer* pointer, std::string_view bytes) {
  Scan s;
  if (int code = scan(core, bytes, &s); code != err::kNone) {
    core.set_error(code);
    blank_pointer(pointer);
    return false;
  }
  if (!place_block(core, pointer, s.size)) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::vector<std::uint8_t> staging(kStagingSize);
  RunWriter out(core.files, core.current().handle(), pointer->offset, staging.data(), staging.size());
  out.set_prefix(BlockPrefix{static_cast<std::int32_t>(s.size), pointer->counter, type::kSlotTable});
  out.put_u16(s.items);
  out.put(p, kHeaderSize);
  for (std::size_t j = 0; j < s.slots; ++j) {
    std::uint32_t address = load_u32(p + kHeaderSize + j * kSlotSize);
    if (address == 0) continue;
    // The item already starts with its own 2-byte length, so only the slot number is put
    // separately.
    std::size_t item_size = 2 + std::size_t{load_u16(core.memory.resolve(address, 2))};
    const std::uint8_t* item = core.memory.resolve(address, item_size);
    // The buffer may be filled to its last byte, and put_u16 does not check the room.
    if (out.room() < 2) out.flush();
    out.put_u16(static_cast<std::uint16_t>(j));
    if (item_size > out.room()) {
      // Flushes first, so the slot number just staged lands in front of its item.
      out.write_direct(item, item_size);
    } else {
      out.put(item, item_size);
    }
  }
  out.flush();
  return finish_block(core, pointer, out.ok());
}

// Rebuilds the table with each item in newly allocated host memory, whose address goes into the
// item's slot; that memory is left to the caller. Damage found among the items sets an error but
// still returns the table with what was loaded.
std::string load_slot_table(Core& core, std::int32_t body_offset) {
  if (!core.area_open(core.st.current_area)) return "";
  BodyReader in(core, core.current().handle(), static_cast<std::uint32_t>(body_offset));
  std::uint8_t head[kBodyHead];
  // The rebuilt table is handed back as one character value.
  if (!in.read(head, sizeof head) || kHeaderSize + load_u16(head + 2 + kTableSize) > kMaxStringLength) {
    core.set_error(err::kRecordTooLarge);
    return "";
  }
  std::uint16_t items = load_u16(head);
  std::size_t t = load_u16(head + 2 + kTableSize);
  // Zero-filled, so a slot for which no item is stored reads as empty.
  std::string table(kHeaderSize + t, '\0');
  auto* slots = reinterpret_cast<std::uint8_t*>(table.data()) + kHeaderSize;
  // Leaves out the 2-byte item count, which belongs to the body and not to the table.
  std::copy(head + 2, head + kBodyHead, table.begin());
  for (std::uint16_t m = 0; m < items; ++m) {
    std::uint8_t item_head[kItemHead];
    if (!in.read(item_head, sizeof item_head)) {
      core.set_error(err::kRecordTooLarge);
      break;
    }
    std::size_t j = load_u16(item_head);
    std::uint16_t length = load_u16(item_head + 2);
    // An item whose slot lies outside the table is passed over, and the ones behind it are still
    // loaded. Only when the body ends within the item does the loop stop.
    if (j >= t / kSlotSize) {
      core.set_error(err::kRecordTooLarge);
      if (!in.skip(length)) break;
      continue;
    }
    // The 2 extra bytes hold the length in front of the item, the form that scan expects.
    std::uint32_t address = core.memory.allocate(std::size_t{length} + 2);
    std::uint8_t* item = core.memory.resolve(address, std::size_t{length} + 2);
    if (item == nullptr) {
      core.set_error(err::kArrayReadMemory);
      if (!in.skip(length)) break;
      continue;
    }
    store_u16(item, length);
    if (!in.read(item + 2, length)) {
      // The address is not in the table yet, so nothing else could release this memory.
      core.memory.release(address);
      core.set_error(err::kRecordTooLarge);
      break;
    }
    // An item for a slot filled before would be lost to the caller.
    if (std::uint32_t earlier = load_u32(slots + j * kSlotSize); earlier != 0) core.memory.release(earlier);
    store_u32(slots + j * kSlotSize, address);
  }
  return table;
}

}  // namespace dbv::store
