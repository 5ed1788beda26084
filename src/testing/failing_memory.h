// The run time's memory, failing at a chosen allocation as a run time short
// of memory would.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbv/memory.h"

namespace dbv::testing {

class FailingMemory : public Memory {
 public:
  // Allocation number n from now on fails (1 = the next one; 0 = none).
  void fail_allocation(std::uint64_t n) { fail_at_ = n == 0 ? 0 : allocations_ + n; }

 protected:
  bool may_allocate(std::size_t /*n*/) override {
    ++allocations_;
    return fail_at_ == 0 || allocations_ != fail_at_;
  }

 private:
  std::uint64_t allocations_ = 0;
  std::uint64_t fail_at_ = 0;
};

}  // namespace dbv::testing
