#include "host/interrupt.h"

#include <signal.h>

#include <cstring>

namespace dbv::host {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

void on_interrupt(int) { InterruptGuard::flag().store(true); }

}  // namespace

std::atomic<bool>& InterruptGuard::flag() {
  static std::atomic<bool> raised{false};
  return raised;
}

InterruptGuard::InterruptGuard() : previous_(std::make_unique<struct sigaction>()) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read in progress returns, so that the line is given up.
  sigaction(SIGINT, &action, previous_.get());
}

InterruptGuard::~InterruptGuard() { sigaction(SIGINT, previous_.get(), nullptr); }

}  // namespace dbv::host
