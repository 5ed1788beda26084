/*
 * Supplies the host's Clock: wall time as ticks since local midnight, steady time as ticks that
 * setting the wall clock does not move, and a sleep. It holds no state, so calls need no order.
 */
#include "dbv/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace dbv {

namespace {
class SystemClock : public Clock {
 public:
  std::uint32_t ticks_since_midnight() override {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    auto micros_today =
        (static_cast<std::uint64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1000000 +
        static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000);
    // Multiplying before dividing keeps fractions of a second. The remainder keeps the result
    // below kTicksPerDay even when tm_sec is 60 in a leap second.
    return static_cast<std::uint32_t>(micros_today * kTicksPerSecond / 1000000) % kTicksPerDay;
  }
  std::uint64_t monotonic_ticks() override {
    auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // Only differences between two results mean anything, as the steady clock's epoch is
    // unspecified.
    return static_cast<std::uint64_t>(micros) * kTicksPerSecond / 1000000;
  }
  void pause(std::uint32_t microseconds) override {
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
  }
};
}  // namespace

std::unique_ptr<Clock> NewSystemClock() { return std::make_unique<SystemClock>(); }

}  // namespace dbv
