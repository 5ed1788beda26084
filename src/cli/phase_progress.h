// Progress of a command that works in phases: one line on a terminal at a
// time, begun anew when the phase changes.
#pragma once

#include <iostream>
#include <memory>
#include <string>

#include "host/terminal.h"
#include "tools/common/progress.h"

namespace dbv::cli {

class PhaseProgress {
 public:
  void operator()(const std::string& phase, std::uint64_t done, std::uint64_t total) {
    if (phase != phase_) {
      bar_.reset();
      bar_ = std::make_unique<tools::Progress>(std::cerr, host::stderr_is_terminal(), phase, total);
      phase_ = phase;
    }
    bar_->update(done);
  }
  void end() { bar_.reset(); }

 private:
  std::string phase_;
  std::unique_ptr<tools::Progress> bar_;
};

}  // namespace dbv::cli
