// The tick clock: the BIOS count of ticks since midnight (18 per second), used
// to seed the generator, and a monotonic tick source for time-outs.
#pragma once

#include <cstdint>
#include <memory>

namespace dbv {

inline constexpr std::uint32_t kTicksPerSecond = 18;

class Clock {
 public:
  virtual ~Clock() = default;
  // Ticks since midnight, 0 to about 1573040; starts again at 0 every midnight.
  virtual std::uint32_t ticks_since_midnight() = 0;
  // Ticks since an arbitrary start; never goes back, not even at midnight.
  virtual std::uint64_t monotonic_ticks() = 0;
  // Waits about `microseconds` (the pause between two attempts at a lock).
  virtual void pause(std::uint32_t microseconds) = 0;
};

std::unique_ptr<Clock> NewSystemClock();

// A clock that moves only when told to, or by the pauses it is asked for.
class FakeClock : public Clock {
 public:
  explicit FakeClock(std::uint32_t midnight_ticks = 0) : midnight_(midnight_ticks) {}
  std::uint32_t ticks_since_midnight() override;
  std::uint64_t monotonic_ticks() override { return micros_ * kTicksPerSecond / 1000000; }
  void pause(std::uint32_t microseconds) override { micros_ += microseconds; ++pauses_; }
  void advance_ticks(std::uint64_t ticks) { micros_ += ticks * 1000000 / kTicksPerSecond; }
  std::uint64_t pauses() const { return pauses_; }

 private:
  std::uint32_t midnight_;
  std::uint64_t micros_ = 0;
  std::uint64_t pauses_ = 0;
};

}  // namespace dbv
