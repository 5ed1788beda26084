// The two structured record kinds: as a caller hands them over in host memory,
// and as their block bodies carry them in the file.
//
// AddressedRecord (type 16); every byte of its first H = variable_length + 64
// bytes not named here is carried unchanged.
//   offset width field
//    0      2    signature C3 6B
//    2      1    flags: bit 5 is cleared by a load
//    6      8    kept: a load leaves the destination's own bytes here
//   20      2    variable_length V
//   24      2    kept
//   43      4    attached_address
//   47      2    attached_length A
// Block body: H (2 bytes), A (2 bytes), the record's H bytes, the attached
// buffer's A bytes.
//
// SlotTable (type 19): a character value beginning with "S", a 54-byte header
// and a table of T bytes of 4-byte slots, each 0 or the host address of a
// SlotItem (a 2-byte length L, then L bytes).
//   header offset width field
//    0            1    "S"
//   50            2    table_size T
//   53            1    slot_shift: a store scans T >> slot_shift slots
// Block body: M (2 bytes), the 54 header bytes, then per non-empty slot in
// ascending order: the slot index j (2 bytes), L (2 bytes), the L bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dbv::format {

namespace record {
inline constexpr std::uint8_t kSignature0 = 0xC3;
inline constexpr std::uint8_t kSignature1 = 0x6B;
inline constexpr std::size_t kFlags = 2;
inline constexpr std::uint8_t kLoadedFlag = 0x20;
inline constexpr std::size_t kKeptA = 6;
inline constexpr std::size_t kKeptALength = 8;
inline constexpr std::size_t kVariableLength = 20;
inline constexpr std::size_t kKeptB = 24;
inline constexpr std::size_t kKeptBLength = 2;
inline constexpr std::size_t kAttachedAddress = 43;
inline constexpr std::size_t kAttachedLength = 47;
inline constexpr std::size_t kFixedPart = 64;
inline constexpr std::size_t kBodyHead = 4;
}  // namespace record

namespace slot_table {
inline constexpr char kSignature = 'S';
inline constexpr std::size_t kHeaderSize = 54;
inline constexpr std::size_t kTableSize = 50;
inline constexpr std::size_t kSlotShift = 53;
inline constexpr std::size_t kSlotSize = 4;
inline constexpr std::size_t kBodyHead = 2 + kHeaderSize;
inline constexpr std::size_t kItemHead = 4;  // j and L
static_assert(kSlotShift < kHeaderSize && kTableSize + 2 <= kSlotShift);
}  // namespace slot_table

}  // namespace dbv::format
