// Checks over what a power failure leaves of files whose changes a FaultFiles
// logged (keep_power_log), for the tests of the store and of its bindings.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dbv/store.h"
#include "testing/fake_clock.h"
#include "testing/fault_files.h"
#include "testing/memory_files.h"
#include "testing/temp_store.h"

namespace dbv::testing {

// Whatever a power failure at the end of the faults' log leaves, the file at
// `path` opens and holds `value` at `pointer`.
inline void ExpectEveryPowerCutKeeps(const FaultFiles& faults, const std::string& path, const std::string& pointer,
                                     const std::string& value = "committed") {
  PowerCut cut({});
  for (const PowerEvent& e : faults.power_log()) cut.apply(e);
  for (std::uint64_t seed = 0; seed < 16; ++seed) {
    const auto files = cut.survivors(seed);
    ASSERT_EQ(files.count(path), 1u) << "seed " << seed;
    MemoryFiles after;
    for (const auto& [name, bytes] : files) after.bytes(name).assign(bytes.begin(), bytes.end());
    Memory host;
    FakeClock clock;
    Store store(after, host, clock);
    ASSERT_EQ(store.call("V_USE", {C(path)}).number(), 1) << "seed " << seed << ": " << store.last_error();
    EXPECT_EQ(store.call("V_RETRIEVE", {C(pointer)}).text(), value) << "seed " << seed;
  }
}

}  // namespace dbv::testing
