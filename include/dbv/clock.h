// The tick clock: the BIOS count of ticks since midnight (18 per second), used
// to seed the generator, and a monotonic tick source for time-outs.
#pragma once

#include <cstdint>
#include <memory>

namespace dbv {

inline constexpr std::uint32_t kTicksPerSecond = 18;
inline constexpr std::uint32_t kTicksPerDay = 1573040;  // the BIOS count wraps at this

class Clock {
 public:
  virtual ~Clock() = default;
  // Ticks since midnight, below kTicksPerDay; starts again at 0 every midnight.
  virtual std::uint32_t ticks_since_midnight() = 0;
  // Ticks since an arbitrary start; never goes back, not even at midnight.
  virtual std::uint64_t monotonic_ticks() = 0;
  // Waits about `microseconds` (the pause between two attempts at a lock).
  virtual void pause(std::uint32_t microseconds) = 0;
};

std::unique_ptr<Clock> NewSystemClock();

}  // namespace dbv
