/*
 * Reads a stored value back as the result of V_RETRIEVE. Validating the pointer also fetches the
 * block's prefix and any bytes read along with it, and the type in the prefix then chooses the
 * reader. Strings and scalars use those early bytes before going to the file; records and slot
 * tables go through their own loaders. When a step fails, the error is set and the result stays an
 * empty string.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "store/areas/value_frame.h"
#include "store/entries.h"
#include "store/state/bytes.h"
#include "store/structured/structured.h"
#include "store/values/pointer.h"
#include "store/values/replace.h"
#include "store/values/string_read.h"

namespace dbv::store {

namespace {
constexpr std::uint32_t kScalarSize = 8;

// Bytes the file does not hold (a damaged or last block) read as zero: `out`
// holds zeros already. A read that fails, or stops before bytes the file
// holds, is no value at all.
bool read_bytes(Core& core, std::uint32_t at, char* out, std::uint32_t count) {
  std::uint32_t done = 0;
  if (count == 0) return true;
  const int handle = core.current().handle();
  const int e = core.files.read_at(handle, at, out, count, &done);
  // A short read passes only where the file itself ends. If the file holds more than arrived,
  // zeros in place of those bytes would be a wrong value.
  if (e != 0 || (done < count && core.short_of_file(handle, at, done))) {
    // The file error is counted in tens: an e of 2 adds 20 to kValueRead.
    core.set_error(err::kValueRead + 10 * e);
    return false;
  }
  return true;
}

void return_string(Core& core, Frame& frame, std::uint32_t body, const BlockPrefix& prefix, bool partial,
                   const BlockHead& head) {
  StringRead plan = plan_whole_read(prefix.length);
  if (partial) {
    std::optional<std::int32_t> count;
    // Without a numeric count the read runs to the end of the string.
    if (frame.is_numeric(4)) count = frame.long_value(4);
    plan = plan_partial_read(prefix.length, frame.long_value(3), count);
  }
  if (plan.error != 0) {
    core.set_error(plan.error);
    return;
  }
  // Into the storage the frame kept from earlier calls: the bytes that
  // came with the prefix, then the rest read where the result lies.
  char* out = frame.text_result(plan.count);
  // With start 2, count 6 and 4 body bytes in the head, min(6, 4 - 2) = 2 bytes are copied and the
  // other 4 are read from body + 4. The comparison comes first because the unsigned subtraction
  // would wrap for a start behind the head.
  const std::uint32_t came = plan.start < head.data ? std::min(plan.count, head.data - plan.start) : 0;
  if (came != 0) std::memcpy(out, head.bytes + kPrefixSize + plan.start, came);
  // A failed read cuts the result back to nothing, so no half-filled string reaches the caller.
  if (!read_bytes(core, body + plan.start + came, out + came, plan.count - came)) frame.text_result(0);
}

void return_scalar(Core& core, Frame& frame, std::uint32_t body, std::uint8_t code, const BlockHead& head) {
  // Eight bytes are fetched even for a logical, which uses two; the zeros stand where a last block
  // ends sooner.
  std::uint8_t p[kScalarSize] = {};
  if (head.data >= kScalarSize) {
    std::memcpy(p, head.bytes + kPrefixSize, kScalarSize);
  } else if (!read_bytes(core, body, reinterpret_cast<char*>(p), kScalarSize)) {
    return;
  }
  if (code == type::kNumber) {
    frame.return_number(std::bit_cast<double>(load_u64(p)));
  } else if (code == type::kDate) {
    frame.return_date(std::string_view(reinterpret_cast<const char*>(p), kScalarSize));
  } else {
    frame.return_logical(load_u16(p) != 0);
  }
}

void return_addressed_record(Core& core, Frame& frame, std::uint32_t body) {
  if (!frame.is_numeric(3)) {
    core.set_error(err::kRecordWithoutAddress);
    return;
  }
  load_addressed_record(core, static_cast<std::int32_t>(body), address_argument(frame, 3));
  // The loader reports through last_error, so the result is changed to nothing only after a clean
  // load.
  if (core.st.last_error == err::kNone) frame.return_nothing();
}

void return_slot_table(Core& core, Frame& frame, std::uint32_t body) {
  std::string table = load_slot_table(core, static_cast<std::int32_t>(body));
  if (static_cast<std::int64_t>(table.size()) > kMaxReadCount) {
    core.set_error(err::kReadTooLong);
    return;
  }
  frame.return_text(std::move(table));
}

void retrieve(Core& core, Frame& frame) {
  ValuePointer pointer;
  BlockPrefix prefix;
  BlockHead head;
  if (validate_pointer_argument(core, frame, 1, &pointer, &prefix, &head) != 0) return;
  const std::uint32_t body = pointer.offset + kPrefixSize;
  switch (prefix.type) {
    case type::kFree: return;
    // Of the string types only this one honours a start, and only a numeric one.
    case type::kCharacter: return return_string(core, frame, body, prefix, frame.is_numeric(3), head);
    case type::kWhole: return return_string(core, frame, body, prefix, false, head);
    case type::kNumber:
    case type::kDate:
    case type::kLogical: return return_scalar(core, frame, body, prefix.type, head);
    case type::kAddressed: return return_addressed_record(core, frame, body);
    case type::kSlotTable: return return_slot_table(core, frame, body);
    default: core.set_error(err::kNotReadable);
  }
}
}  // namespace

void v_retrieve(Core& core, Frame& frame) {
  run_value_frame(
      core, frame, 2, Item::Character(""), [&] { retrieve(core, frame); }, FrameWork::kReadsBlocks);
}

}  // namespace dbv::store
