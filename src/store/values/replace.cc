/*
 * Carries out V_REP: it takes the value from the arguments, checks the old pointer and the new
 * record, releases the old block, writes the new one and returns the new pointer as text. Refusals
 * that can be known beforehand are raised before the release, because afterwards the old value is
 * gone. One ValuePointer travels through the steps: a plain store changes its offset and counter,
 * and a failed write turns it blank.
 */
#include "store/values/replace.h"

#include "store/areas/value_frame.h"
#include "store/entries.h"
#include "store/space/allocator.h"

namespace dbv::store {

namespace {
void make_unstored(ValuePointer* pointer) { *pointer = ValuePointer{0, 0xFF, kPointerInvalid}; }

// The empty test comes first because bytes[0] must not be read from an empty view.
bool is_slot_table(const ValueToStore& value) {
  return value.code == type::kWhole && !value.bytes.empty() && value.bytes[0] == 'S';
}

// A record lies either in the text of argument 1 or in host memory at the address a number
// carries, as long as room() reports. Another type gives an empty record.
RecordBytes record_of(Core& core, const Frame& frame, const ValueToStore& value) {
  if (frame.is_character(1)) {
    return RecordBytes{reinterpret_cast<const std::uint8_t*>(value.bytes.data()), value.bytes.size()};
  }
  if (!frame.is_numeric(1)) return RecordBytes{};
  const std::size_t room = core.memory.room(value.address);
  return RecordBytes{core.memory.resolve(value.address, room), room};
}

// A record that cannot be stored is refused while the old value still stands.
int refusal_before_release(Core& core, const ValueToStore& value, RecordBytes record) {
  if (value.code == type::kAddressed) return check_addressed_record(core, record);
  if (is_slot_table(value)) return check_slot_table(core, value.bytes);
  return 0;
}
}  // namespace

void store_plain_value(Core& core, ValuePointer* pointer, std::string_view bytes, std::uint8_t code) {
  if (bytes.empty()) {
    pointer->offset = 0;
    return;
  }
  // The length is narrowed to 16 bits, so a value must not be longer than 65535 bytes.
  const auto n = static_cast<std::uint16_t>(bytes.size());
  std::int32_t offset = 0;
  if (!allocate_block(core, n, &offset)) {
    make_unstored(pointer);
    return;
  }
  pointer->offset = static_cast<std::uint32_t>(offset);
  // The old pointer text keeps the earlier counter, so it no longer matches if the same offset is
  // used again.
  pointer->counter = static_cast<std::uint8_t>(pointer->counter + 1);
  if (!write_plain_block(core, offset, n, reinterpret_cast<const std::uint8_t*>(bytes.data()), pointer->counter,
                         code)) {
    make_unstored(pointer);
  }
}

bool store_value(Core& core, ValuePointer* pointer, const ValueToStore& value, RecordBytes record) {
  if (pointer->state != kPointerBlank && !release_block(core, static_cast<std::int32_t>(pointer->offset))) {
    return false;
  }
  bool stored = true;
  if (value.code == type::kArrayRequest) {
    stored = store_array(core, pointer);
  } else if (value.code == type::kAddressed) {
    stored = store_addressed_record(core, pointer, record);
  } else if (is_slot_table(value)) {
    stored = store_slot_table(core, pointer, value.bytes);
  } else {
    store_plain_value(core, pointer, value.bytes, value.code);
  }
  // The old block is already released here, so a failed writer still returns true: v_rep then
  // hands back a blank pointer, not one to a block never written.
  if (!stored) make_unstored(pointer);
  return true;
}

void v_rep(Core& core, Frame& frame) {
  core.set_error(err::kNone);
  ValueToStore value;
  if (const int refusal = choose_value(frame, &value); refusal != 0) {
    core.set_error(refusal);
    frame.return_logical(false);
    return;
  }
  run_value_frame(core, frame, 3, Item::Logical(false), [&] {
    if (!core.tables_exist() || !core.current().open()) {
      core.set_error(err::kNoFileForReplace);
      return;
    }
    ValuePointer pointer;
    BlockPrefix prefix;
    if (validate_pointer_argument(core, frame, 2, &pointer, &prefix) != 0) return;
    if (prefix.type == type::kRefused) {
      core.set_error(err::kReplaceType21);
      return;
    }
    // The release would fail part-way: the old value must stay.
    if (pointer.state != kPointerBlank && core.read_only_handles.count(core.current().handle()) != 0) {
      core.set_error(err::kStructureWrite);
      return;
    }
    const RecordBytes record = record_of(core, frame, value);
    if (const int refusal = refusal_before_release(core, value, record); refusal != 0) {
      core.set_error(refusal);
      return;
    }
    // After a failed release the logical false given to run_value_frame remains the result.
    if (!store_value(core, &pointer, value, record)) return;
    frame.return_text(encode_pointer(pointer));
  });
}

}  // namespace dbv::store
