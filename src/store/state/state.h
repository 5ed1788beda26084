// The store's state record and the small helpers every module shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dbv::store {

struct StoreState {
  std::uint16_t default_share_mode = 0x0010;
  std::uint16_t alloc_retry = 0;
  std::int16_t buffer_count = 3;
  std::int16_t area_count = 10;
  std::int16_t current_area = 0;
  std::uint16_t commit_switch = 1;
  std::int16_t last_error = 0;
  std::int16_t spare_setting = 0;
  std::int16_t lock_wait = 0;
  std::uint32_t random_state = 1;
  std::uint16_t random_modulus = 65535;
};

// Maps a to z onto A to Z; every other byte, 0x80 up included, is unchanged.
inline std::uint8_t fold_upper(std::uint8_t b) {
  return (b >= 0x61 && b <= 0x7A) ? static_cast<std::uint8_t>(b - 0x20) : b;
}

// Entry points take names as NUL-terminated texts: a name ends at its first NUL.
inline std::string_view until_nul(std::string_view s) { return s.substr(0, s.find('\0')); }

// 0 when the first n bytes are equal (always for n = 0), otherwise the first
// unequal byte of a minus that of b, both unsigned.
int compare_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n);

// A number from 0 to random_modulus - 1. A nonzero modulus replaces
// random_modulus and a nonzero seed replaces random_state first.
std::uint16_t next_random(StoreState& state, std::uint16_t modulus, std::uint32_t seed);

}  // namespace dbv::store
