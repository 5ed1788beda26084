// Ctrl-C in the dbv shell: while a guard is held, SIGINT only raises a flag.
// The interpreter stops at its next statement when it sees the flag, and a
// line being read is given up.
#pragma once

#include <atomic>
#include <memory>

struct sigaction;

namespace dbv::host {

class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  static std::atomic<bool>& flag();
  // True once, for each Ctrl-C since the last call.
  static bool take() { return flag().exchange(false); }

 private:
  std::unique_ptr<struct sigaction> previous_;
};

}  // namespace dbv::host
