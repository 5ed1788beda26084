#include "tools/common/store_reader.h"

#include <vector>

#include "format/bytes.h"
#include "format/record.h"
#include "store/areas/areas.h"
#include "store/store_access.h"

namespace dbv::tools {

namespace {
constexpr char kAlias[] = "DBVGET";
namespace record = format::record;
namespace slot_table = format::slot_table;

StoreValue array_elements(Store& store, std::string_view pointer) {
  StoreValue v;
  Frame start = Frame::Of({Item::Character(std::string(pointer))});
  store.call("V_ARRSTART", start);
  v.error = store.last_error();
  if (v.error != 0) return v;
  auto count = static_cast<std::size_t>(start.result().number());
  auto elements = std::make_shared<Array>();
  // The run time's arrays are shorter than a stored count may be: V_LOADARR
  // goes on where the previous call stopped.
  while (elements->size() < count && v.error == 0) {
    Item part = Item::NewArray(std::min(kMaxArrayLength, count - elements->size()));
    Frame load({Argument{Item(), &part}});
    store.call("V_LOADARR", load);
    v.error = store.last_error();
    elements->insert(elements->end(), part.array()->begin(), part.array()->end());
  }
  v.item = Item::FromArray(std::move(elements));
  return v;
}

StoreValue array(Store& store, std::string_view alias, std::string_view pointer) {
  StoreValue v;
  // V_LOADARR reads without the header lock: on a shared file another program
  // could replace the array between its look at the block and its reading of
  // the elements, and the elements would be the new value's. The whole-file
  // lock keeps it out for both.
  if (!store.call("V_FLOCK", {Item::Character(std::string(alias))}).logical()) {
    v.error = store.last_error();
    return v;
  }
  v = array_elements(store, pointer);
  store.call("V_FUNLOCK", {Item::Character(std::string(alias))});
  return v;
}

StoreValue addressed_record(Store& store, Memory& memory, std::string_view alias, std::string_view pointer) {
  StoreValue v;
  std::uint32_t destination = memory.allocate(Memory::kMaxBlock);
  Frame f = Frame::Of(
      {Item::Character(std::string(pointer)), Item::Character(std::string(alias)), Item::Integer(destination)});
  store.call("V_RETRIEVE", f);
  v.error = store.last_error();
  const std::uint8_t* record = memory.resolve(destination, Memory::kMaxBlock);
  if (v.error == 0 && record != nullptr) {
    v.record = true;
    std::size_t h = format::load_u16(record + record::kVariableLength) + record::kFixedPart;
    v.record_bytes.assign(reinterpret_cast<const char*>(record), std::min(h, Memory::kMaxBlock));
    std::uint32_t attached = format::load_u32(record + record::kAttachedAddress);
    std::size_t a = format::load_u16(record + record::kAttachedLength);
    if (const std::uint8_t* buffer = a != 0 ? memory.resolve(attached, a) : nullptr) {
      v.record_bytes.append(reinterpret_cast<const char*>(buffer), a);
      memory.release(attached);  // the store hands the buffer to its caller, here us
    }
  }
  memory.release(destination);
  return v;
}

// A slot table comes back with its items in new blocks, which the store hands
// to its caller: each non-empty slot of the rebuilt table addresses one. Only
// when the slots account for exactly the blocks that appeared are they given
// back, so that no other block can be released by mistake.
void release_slot_items(Memory& memory, std::string_view table, std::size_t appeared) {
  if (table.size() < slot_table::kHeaderSize || table[0] != slot_table::kSignature) return;
  const auto* t = reinterpret_cast<const std::uint8_t*>(table.data());
  std::size_t slots =
      std::min<std::size_t>(format::load_u16(t + slot_table::kTableSize), table.size() - slot_table::kHeaderSize) /
      slot_table::kSlotSize;
  std::vector<std::uint32_t> items;
  for (std::size_t j = 0; j < slots; ++j) {
    std::uint32_t address = format::load_u32(t + slot_table::kHeaderSize + slot_table::kSlotSize * j);
    if (address != 0) items.push_back(address);
  }
  if (items.size() != appeared) return;
  for (std::uint32_t address : items) memory.release(address);
}

}  // namespace

StoreValue read_store_value(Store& store, Memory& memory, std::string_view alias, std::string_view pointer) {
  std::size_t blocks = memory.live_blocks();
  Frame f = Frame::Of({Item::Character(std::string(pointer)), Item::Character(std::string(alias))});
  store.call("V_RETRIEVE", f);
  StoreValue v;
  v.error = store.last_error();
  if (v.error == store::err::kNotReadable) return array(store, alias, pointer);
  if (v.error == store::err::kRecordWithoutAddress) return addressed_record(store, memory, alias, pointer);
  v.item = f.result();
  if (memory.live_blocks() > blocks) release_slot_items(memory, v.item.text(), memory.live_blocks() - blocks);
  return v;
}

std::unique_ptr<StoreReader> StoreReader::open(const std::string& path, int* error) {
  std::unique_ptr<StoreReader> r(new StoreReader());
  r->files_ = NewPosixFiles();
  r->clock_ = NewSystemClock();
  if (!r->files_ || !r->clock_) {
    *error = store::err::kOpen + 10 * dos::kInvalidFunction;
    return nullptr;
  }
  r->overlay_ = std::make_unique<JournalOverlayFiles>(*r->files_);
  r->store_ = std::make_unique<Store>(*r->overlay_, r->memory_, *r->clock_);
  *error = open_for_reading(*r->store_, path, kAlias);
  if (*error != 0) return nullptr;
  return r;
}

StoreReader::~StoreReader() = default;

StoreValue StoreReader::get(std::string_view pointer) { return read_store_value(*store_, memory_, kAlias, pointer); }

}  // namespace dbv::tools
