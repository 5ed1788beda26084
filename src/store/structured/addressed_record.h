// The layout of an AddressedRecord (type 16) in host memory; every byte of its
// first H = variable_length + 64 bytes not named here is carried unchanged.
//
//   offset width field
//    0      2    signature C3 6B
//    2      1    flags: bit 5 is cleared by a load
//    6      8    kept: a load leaves the destination's own bytes here
//   20      2    variable_length V
//   24      2    kept
//   43      4    attached_address
//   47      2    attached_length A
//
// Block body: H (2 bytes), A (2 bytes), the record's H bytes, the attached
// buffer's A bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dbv::store::record {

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

}  // namespace dbv::store::record
