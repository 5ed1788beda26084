// A clock that moves only when told to, or by the pauses it is asked for.
// In namespace dbv, beside the Clock it stands in for, where every test names it.
#pragma once

#include <cstdint>

#include "dbv/clock.h"

namespace dbv {

class FakeClock : public Clock {
 public:
  explicit FakeClock(std::uint32_t midnight_ticks = 0) : midnight_(midnight_ticks) {}
  std::uint32_t ticks_since_midnight() override {
    return static_cast<std::uint32_t>((midnight_ + monotonic_ticks()) % kTicksPerDay);
  }
  std::uint64_t monotonic_ticks() override { return micros_ * kTicksPerSecond / 1000000; }
  void pause(std::uint32_t microseconds) override {
    micros_ += microseconds;
    ++pauses_;
  }
  void advance_ticks(std::uint64_t ticks) { micros_ += ticks * 1000000 / kTicksPerSecond; }
  std::uint64_t pauses() const { return pauses_; }

 private:
  std::uint32_t midnight_;
  std::uint64_t micros_ = 0;
  std::uint64_t pauses_ = 0;
};

}  // namespace dbv
