/*
 * Compares byte ranges and draws pseudo-random numbers from a generator whose state and modulus
 * persist in the caller's StoreState.
 */
#include "store/state/state.h"

namespace dbv::store {

int compare_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
  }
  return 0;
}

std::uint16_t next_random(StoreState& state, std::uint16_t modulus, std::uint32_t seed) {
  if (modulus != 0) state.random_modulus = modulus;
  if (seed != 0) state.random_state = seed;
  for (int i = 0; i < 18; ++i) state.random_state = state.random_state * 22695477u + 1u;
  // Bits 16 to 30 give 0 to 32767, so the default modulus of 65535 leaves r unchanged.
  auto r = static_cast<std::uint16_t>((state.random_state >> 16) & 0x7FFF);
  return static_cast<std::uint16_t>(r % state.random_modulus);
}

}  // namespace dbv::store
