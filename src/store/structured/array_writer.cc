#include "store/structured/array_writer.h"

#include <algorithm>

#include "store/structured/element_record.h"
#include "store/structured/placement.h"
#include "store/structured/structured.h"

namespace dbv::store {

namespace {
void put_string(RunWriter& out, const std::string& text) {
  auto length = static_cast<std::uint16_t>(text.size());
  out.put(&element::kString, 1);
  out.put_u16(length);
  // A string that does not fit the room left is never copied.
  if (std::size_t{length} + 2 > out.room()) {
    out.write_direct(text.data(), length);
  } else {
    out.put(text.data(), length);
  }
}

void put_element(RunWriter& out, const Item* element) {
  std::uint8_t* at = out.cursor();
  switch (element == nullptr ? ItemType::kNil : element->type()) {
    case ItemType::kCharacter: put_string(out, element->text()); return;
    case ItemType::kNumeric: out.advance(encode_number(at, element->number()) - at); return;
    case ItemType::kLogical:
      at[0] = element::kLogical;
      at[1] = element->logical() ? 1 : 0;
      out.advance(2);
      return;
    case ItemType::kDate: {
      std::string date = element->date();
      out.put(&element::kDate, 1);
      out.put(date.data(), 8);
      return;
    }
    default: out.put(&element::kOther, 1); return;
  }
}
}  // namespace

bool write_array_body(RunWriter& out, const Frame& frame, int argument, std::size_t n, std::uint32_t size,
                      bool at_end) {
  out.put_u16(static_cast<std::uint16_t>(n));
  for (std::size_t i = 1; i <= n; ++i) {
    put_element(out, frame.element(argument, i));
    if (out.used() > kStagingFlushMark) out.flush();
  }
  // Everything is still staged when the body is this short. Reused space
  // keeps what lies behind the body; only the end of the file must grow by
  // the whole block, or the next block there would begin inside this one.
  if (at_end) {
    for (std::uint32_t i = size; i < kPrefixSize; ++i) out.put(&kFillByte, 1);
  }
  out.flush();
  return out.ok();
}

bool store_array(Core& core, ValuePointer* pointer) {
  if (core.frame == nullptr) {
    core.set_error(err::kNoStorableType);
    blank_pointer(pointer);
    return false;
  }
  const Frame& frame = *core.frame;
  std::size_t n = std::min(frame.array_length(1), kMaxStoredElements);
  std::uint32_t size = array_body_size(frame, 1, n);
  // The old value is gone already; without staging memory nothing is placed,
  // so no space is lost either.
  std::uint32_t staging = core.memory.allocate(kStagingSize);
  std::uint8_t* buffer = core.memory.resolve(staging, kStagingSize);
  if (buffer == nullptr) {
    core.set_error(err::kArrayReadMemory);
    blank_pointer(pointer);
    return false;
  }
  bool stored = place_block(core, pointer, size);
  if (stored) {
    // Nothing is written yet of a block placed at the end of the file. Filling
    // is never wrong, so a size that cannot be told counts as the end.
    std::uint32_t end = 0;
    const bool at_end = core.files.size(core.current().handle(), &end) != dos::kOk || pointer->offset >= end;
    RunWriter out(core.files, core.current().handle(), pointer->offset, buffer, kStagingSize);
    out.set_prefix(BlockPrefix{static_cast<std::int32_t>(size), pointer->counter, type::kArray});
    stored = finish_block(core, pointer, write_array_body(out, frame, 1, n, size, at_end));
  }
  core.memory.release(staging);
  return stored;
}

}  // namespace dbv::store
