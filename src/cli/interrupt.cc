#include "cli/interrupt.h"

#include <cstring>

namespace dbv::cli {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

void on_interrupt(int) { InterruptGuard::flag().store(true); }

}  // namespace

std::atomic<bool>& InterruptGuard::flag() {
  static std::atomic<bool> raised{false};
  return raised;
}

InterruptGuard::InterruptGuard() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read in progress returns, so that the line is given up.
  sigaction(SIGINT, &action, &previous_);
}

InterruptGuard::~InterruptGuard() { sigaction(SIGINT, &previous_, nullptr); }

}  // namespace dbv::cli
