/*
 * Copies a record between the caller's memory and a value block in the current area's file. The
 * block's body is two 16-bit lengths, H and A, then H bytes of the record itself and A bytes of
 * the buffer it points to. Storing validates the record before it places and writes the block;
 * loading reads the parts back and gives the attached bytes newly allocated memory. Failures in
 * either direction are reported through the core's error code.
 */
#include "store/structured/addressed_record.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "store/state/bytes.h"
#include "store/structured/body_reader.h"
#include "store/structured/placement.h"
#include "store/structured/run_writer.h"
#include "store/structured/structured.h"

namespace dbv::store {

namespace {
struct Parts {
  std::uint32_t h = 0;
  std::uint16_t a = 0;
  std::uint32_t attached_address = 0;
};

// REQUIRES: record.available >= kFixedPart.
Parts parts_of(RecordBytes record) {
  // The sum is made in 32 bits, so a variable length near 65535 gives an H above 0xFFFF that the
  // check can reject instead of one that wraps.
  return Parts{load_u16(record.bytes + record::kVariableLength) + std::uint32_t{record::kFixedPart},
               load_u16(record.bytes + record::kAttachedLength), load_u32(record.bytes + record::kAttachedAddress)};
}
}  // namespace

// The tests run in order of the bytes they need: two for the signature, then the fixed part, and
// only then the lengths inside it. With A = 0 the attached address is not looked at.
int check_addressed_record(Core& core, RecordBytes record) {
  if (record.bytes == nullptr || record.available < 2 || record.bytes[0] != record::kSignature0 ||
      record.bytes[1] != record::kSignature1) {
    return err::kRecordSignature;
  }
  if (record.available < record::kFixedPart) return err::kRecordOutsideMemory;
  Parts parts = parts_of(record);
  // H travels in two bytes.
  if (parts.h > record.available || parts.h > 0xFFFF) return err::kRecordOutsideMemory;
  if (parts.a != 0 && core.memory.resolve(parts.attached_address, parts.a) == nullptr) {
    return err::kRecordOutsideMemory;
  }
  return err::kNone;
}

bool store_addressed_record(Core& core, ValuePointer* pointer, RecordBytes record) {
  if (int code = check_addressed_record(core, record); code != err::kNone) {
    core.set_error(code);
    blank_pointer(pointer);
    return false;
  }
  Parts parts = parts_of(record);
  std::uint32_t size = record::kBodyHead + parts.h + parts.a;
  // Must come before the writer is set up, which takes the offset and counter from the pointer.
  if (!place_block(core, pointer, size)) return false;
  // The whole block goes out in one write.
  std::vector<std::uint8_t> body(size);
  RunWriter out(core.files, core.current().handle(), pointer->offset, body.data(), body.size());
  out.set_prefix(BlockPrefix{static_cast<std::int32_t>(size), pointer->counter, type::kAddressed});
  out.put_u16(static_cast<std::uint16_t>(parts.h));
  out.put_u16(parts.a);
  out.put(record.bytes, parts.h);
  if (parts.a != 0) out.put(core.memory.resolve(parts.attached_address, parts.a), parts.a);
  out.flush();
  return finish_block(core, pointer, out.ok());
}

// Without an open current area this returns at once and sets no error.
void load_addressed_record(Core& core, std::int32_t body_offset, std::uint32_t destination) {
  if (!core.area_open(core.st.current_area)) return;
  BodyReader in(core, core.current().handle(), static_cast<std::uint32_t>(body_offset));
  std::uint8_t head[record::kBodyHead];
  if (!in.read(head, sizeof head)) {
    core.set_error(err::kRecordTooLarge);
    return;
  }
  std::uint16_t h = load_u16(head);
  std::uint16_t a = load_u16(head + 2);
  // The load writes the fixed part's fields whatever H says.
  std::size_t touched = std::max<std::size_t>(h, record::kFixedPart);
  std::uint8_t* to = core.memory.resolve(destination, touched);
  // Both lengths are compared with what is left of the body before anything is allocated for them.
  if (to == nullptr || in.left() < std::uint32_t{h} + a) {
    core.set_error(err::kRecordTooLarge);
    return;
  }
  // Everything is read aside first, so a load that fails leaves the
  // destination as it was and hands out no memory.
  std::vector<std::uint8_t> bytes(h);
  if (!in.read(bytes.data(), h)) {
    core.set_error(err::kRecordTooLarge);
    return;
  }
  std::uint32_t attached = 0;
  if (a != 0) {
    attached = core.memory.allocate(a);
    std::uint8_t* buffer = core.memory.resolve(attached, a);
    if (buffer == nullptr) {
      if (attached != 0) core.memory.release(attached);
      core.set_error(err::kArrayReadMemory);
      return;
    }
    if (!in.read(buffer, a)) {
      core.memory.release(attached);
      core.set_error(err::kRecordTooLarge);
      return;
    }
    // The attached buffer always ends in a zero byte, at the cost of its last stored one: five
    // bytes "hello" load as "hell" and a NUL.
    buffer[a - 1] = 0;
  }
  // These two fields keep the destination's own contents: they are saved before the copy of H
  // bytes overwrites them and put back after it.
  std::uint8_t kept_a[record::kKeptALength];
  std::uint8_t kept_b[record::kKeptBLength];
  std::memcpy(kept_a, to + record::kKeptA, sizeof kept_a);
  std::memcpy(kept_b, to + record::kKeptB, sizeof kept_b);
  if (h != 0) std::memcpy(to, bytes.data(), h);
  std::memcpy(to + record::kKeptA, kept_a, sizeof kept_a);
  std::memcpy(to + record::kKeptB, kept_b, sizeof kept_b);
  to[record::kFlags] &= static_cast<std::uint8_t>(~record::kLoadedFlag);
  // The address in the stored bytes belonged to the record when it was saved, so it is replaced by
  // the new buffer's, or by 0 when A is 0. The buffer is not released here; the loaded record now
  // refers to it.
  store_u32(to + record::kAttachedAddress, attached);
}

}  // namespace dbv::store
