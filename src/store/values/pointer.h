// The value pointer and its six-character form.
//
//   position content
//    0 to 3  offset bytes 0 to 3, least significant first, each with bit 7 set
//    4       counter with bit 7 set
//    5       0xE0 plus, in bit k, the bit 7 that position k lost
//
// Six blanks are the blank pointer (no value).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/core.h"
#include "store/values/block.h"

namespace dbv::store {

inline constexpr std::uint8_t kPointerInvalid = 0;
inline constexpr std::uint8_t kPointerDesignates = 1;
inline constexpr std::uint8_t kPointerBlank = 2;

struct ValuePointer {
  std::uint32_t offset = 0;
  std::uint8_t counter = 0;
  std::uint8_t state = kPointerInvalid;
};

inline constexpr std::size_t kPointerSize = 6;

// Six blanks when offset is 0.
std::string encode_pointer(const ValuePointer& pointer);
// The six-character form alone, touching no state: 0 with the pointer filled
// (a blank one with state kPointerBlank and counter 0), or 6201 / 6202.
int parse_pointer(std::string_view text, ValuePointer* pointer);
// Examines the first six characters of `text` only; fewer than six is invalid
// (6201). A blank pointer draws its counter from the generator (modulus 127).
bool decode_pointer(Core& core, std::string_view text, ValuePointer* pointer);
// What the check of a block read with its prefix on an exclusive file: the
// prefix, then the block's first bytes as far as one transfer brought them,
// so that a short value is read in one pass.
struct BlockHead {
  // Two cache lines with the prefix: a 100-byte value and the smaller values
  // of mixed sizes; bytes read past a short value cost lines of memory, and
  // the rest of a longer one a second read.
  static constexpr std::uint32_t kAhead = 122;
  std::uint8_t bytes[kPrefixSize + kAhead];
  std::uint32_t data = 0;  // bytes of the block's data held behind the prefix
};

// 0 usable (blank, or the block passed the check); 1 not character (6203);
// 2 not a pointer (6201, 6202); 4 no usable file in the current area (7307);
// 5 the block failed the check (prefix type set to 21). With `head`, the
// bytes that came with the prefix.
int validate_pointer_argument(Core& core, const Frame& frame, int n, ValuePointer* pointer, BlockPrefix* prefix,
                              BlockHead* head = nullptr);
// Reads the prefix at `offset` in the current area's file and checks it
// against `counter`. On failure last_error is set and prefix->type is 21.
bool check_block(Core& core, std::int32_t offset, std::uint8_t counter, BlockPrefix* prefix, BlockHead* head = nullptr);

}  // namespace dbv::store
