#include "store/values/pointer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace dbv::store {

namespace {
constexpr std::uint8_t kHighBit = 0x80;
constexpr std::uint8_t kLastMarks = 0xE0;

void pointer_bytes(const ValuePointer& pointer, std::uint8_t out[5]) {
  for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(pointer.offset >> (8 * k));
  out[4] = pointer.counter;
}
}  // namespace

std::string encode_pointer(const ValuePointer& pointer) {
  // The counter is lost here: offset 0 with counter 5 encodes as six blanks.
  if (pointer.offset == 0) return std::string(kPointerSize, ' ');
  std::uint8_t bytes[5];
  pointer_bytes(pointer, bytes);
  std::string text(kPointerSize, '\0');
  std::uint8_t last = kLastMarks;
  for (int k = 0; k < 5; ++k) {
    // Offset 1108 with counter 0x85 has the bytes 54 04 00 00 85. Only the last has bit 7 set, so
    // the text is D4 84 80 80 85 F0.
    if ((bytes[k] & kHighBit) != 0) last = static_cast<std::uint8_t>(last | (1u << k));
    text[static_cast<std::size_t>(k)] = static_cast<char>(bytes[k] | kHighBit);
  }
  text[5] = static_cast<char>(last);
  return text;
}

int parse_pointer(std::string_view text, ValuePointer* pointer) {
  *pointer = ValuePointer{};
  // An argument is never read past its end: a short one cannot be a pointer.
  if (text.size() < kPointerSize) return err::kPointerBit7;
  text = text.substr(0, kPointerSize);
  // This must precede the bit 7 test, which a blank (0x20) would fail.
  if (text.find_first_not_of(' ') == std::string_view::npos) {
    pointer->state = kPointerBlank;
    return 0;
  }
  for (char c : text) {
    if ((static_cast<std::uint8_t>(c) & kHighBit) == 0) return err::kPointerBit7;
  }
  const auto last = static_cast<std::uint8_t>(text[5]);
  if ((last & kLastMarks) != kLastMarks) return err::kPointerTopBits;
  std::uint8_t bytes[5];
  for (int k = 0; k < 5; ++k) {
    const auto c = static_cast<std::uint8_t>(text[static_cast<std::size_t>(k)]);
    // Bit k of the last byte gives position k its bit 7 back: 85 at position 4 is 0x85 with F0,
    // but 0x05 with E0.
    bytes[k] = static_cast<std::uint8_t>((c & 0x7F) | (((last >> k) & 1) << 7));
  }
  for (int k = 0; k < 4; ++k) pointer->offset |= static_cast<std::uint32_t>(bytes[k]) << (8 * k);
  pointer->counter = bytes[4];
  pointer->state = kPointerDesignates;
  return 0;
}

bool decode_pointer(Core& core, std::string_view text, ValuePointer* pointer) {
  const int code = parse_pointer(text, pointer);
  if (code != 0) {
    core.set_error(code);
    return false;
  }
  if (pointer->state == kPointerBlank) {
    pointer->counter = static_cast<std::uint8_t>(next_random(core.st, 127, 0));
  }
  return true;
}

int validate_pointer_argument(Core& core, const Frame& frame, int n, ValuePointer* pointer, BlockPrefix* prefix,
                              BlockHead* head) {
  *prefix = BlockPrefix{};
  *pointer = ValuePointer{};
  if (!frame.is_character(n)) {
    core.set_error(err::kPointerNotCharacter);
    return 1;
  }
  if (!decode_pointer(core, frame.text(n), pointer)) return 2;
  if (pointer->state == kPointerBlank) return 0;
  if (!core.tables_exist() || core.current().handle() <= 0 || core.current().signature() != hdr::kSignature) {
    core.set_error(err::kNoFile);
    return 4;
  }
  return check_block(core, static_cast<std::int32_t>(pointer->offset), pointer->counter, prefix, head) ? 0 : 5;
}

namespace {
// 0 when the file holds the block's length of bytes from its start (`at`, the
// prefix's own offset: so the store has always measured it), else the code.
// `known`: the exclusive file's size, told already.
int check_block_end(Core& core, int handle, std::uint32_t at, std::int32_t length, const std::uint32_t* known) {
  if (length > 0 && core.current().share_mode() == hdr::kShareShared) {
    // A shared file's size is one more round trip to wherever it lives; its
    // last byte comes with the bytes just read around the prefix, as a rule.
    std::uint8_t last = 0;
    std::uint32_t done = 0;
    if (int e = core.files.read_at(handle, at + static_cast<std::uint32_t>(length) - 1, &last, 1, &done)) {
      return err::kValueRead + 10 * e;
    }
    return done == 1 ? 0 : err::kBlockPastEnd;
  }
  std::uint32_t size = known != nullptr ? *known : 0;
  // Kept wide: a damaged length must not wrap round into a block that fits.
  if (int e = known != nullptr ? 0 : core.files.size(handle, &size)) return err::kValueRead + 10 * e;
  if (static_cast<std::int64_t>(at) + length > static_cast<std::int64_t>(size)) return err::kBlockPastEnd;
  return length < 0 ? err::kNegativeLength : 0;
}
}  // namespace

bool check_block(Core& core, std::int32_t offset, std::uint8_t counter, BlockPrefix* prefix, BlockHead* head) {
  const int handle = core.current().handle();
  const auto at = static_cast<std::uint32_t>(offset);
  // An exclusive file's size, which the check asks anyway, bounds the bytes
  // read ahead: a read past the end would cost a call to tell it from one.
  std::uint32_t size = 0;
  bool sized = false;
  std::uint32_t ahead = 0;
  if (head != nullptr && core.current().share_mode() != hdr::kShareShared) {
    sized = core.files.size(handle, &size) == 0;
    const std::uint64_t past_prefix = std::uint64_t{at} + kPrefixSize;
    if (sized && size > past_prefix)
      ahead = static_cast<std::uint32_t>(std::min<std::uint64_t>(BlockHead::kAhead, size - past_prefix));
  }
  std::uint8_t own[kPrefixSize];
  std::uint8_t* raw = head != nullptr ? head->bytes : own;
  std::memset(raw, 0, kPrefixSize);
  std::uint32_t done = 0;
  const int read_error = core.files.read_at(handle, at, raw, kPrefixSize + ahead, &done);
  if (head != nullptr) head->data = read_error == 0 && done > kPrefixSize ? done - kPrefixSize : 0;
  // Whatever a short read left out stays zero, and reads as free space; a
  // read that failed tells nothing about the block.
  *prefix = decode_prefix(raw);
  int code = 0;
  if (read_error != 0) {
    core.set_error(err::kValueRead + 10 * read_error);
    prefix->type = type::kRefused;
    return false;
  }
  if (!find_type_code(prefix->type)) code = err::kUnknownType;
  if (prefix->counter != counter) code = err::kCounterMismatch;
  if (prefix->type == type::kFree) code = err::kFreeBlock;
  // A prefix read past the size told meets bytes appended behind the
  // handle's back, and the size is asked again.
  const bool size_holds = sized && std::uint64_t{at} + kPrefixSize <= size;
  if (code == 0) code = check_block_end(core, handle, at, prefix->length, size_holds ? &size : nullptr);
  if (code == 0) return true;
  core.set_error(code);
  prefix->type = type::kRefused;
  return false;
}

}  // namespace dbv::store
