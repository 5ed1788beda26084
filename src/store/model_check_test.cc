// The randomized workload checker (testing/model_check.h) over a few seeds
// (DBV_MODELCHECK_SEEDS, 16 by default): every live value reads back, every
// released pointer is refused and the file is sound after every operation.
// DBV_MODELCHECK_SECONDS runs it for that long from DBV_MODELCHECK_SEED on
// (scripts/modelcheck), shrinking the first failing sequence.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "testing/model_check.h"

namespace dbv::testing::model {
namespace {

std::uint64_t Setting(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// A seed's run: most are long sequences of every kind of operation; every
// eighth is short and fills far more, for trees of three levels (four in a
// long run) that then collapse.
struct Plan {
  Options options;
  std::size_t length;
};
Plan PlanFor(std::uint64_t seed, bool long_run) {
  Plan plan{Options{}, long_run ? 3000u : 300u};
  plan.options.journal = seed % 4 != 3;
  plan.options.cached = seed % 3 == 0;
  if (seed % 8 == 5) {
    plan.options.min_fill = long_run ? 320000 : 8000;
    plan.options.max_fill = long_run ? 340000 : 8500;
    plan.length = long_run ? 40 : 24;
  }
  return plan;
}

// Runs seeds from `first` until `seconds` have passed or `seeds` were run;
// reports the first failure with its shortest failing sequence.
void Explore(std::uint64_t first, std::uint64_t seeds, double seconds, bool long_run) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  std::size_t operations = 0, checks = 0;
  int height = 0;
  std::uint64_t seed = first;
  for (; seed < first + seeds && elapsed() < seconds; ++seed) {
    const Plan plan = PlanFor(seed, long_run);
    std::vector<Op> ops = generate(seed, plan.length, plan.options);
    Outcome o = run(ops, plan.options);
    operations += o.failed ? o.at + 1 : ops.size();
    checks += o.checks;
    height = std::max(height, o.max_height);
    if (o.failed) {
      const auto shrink_until = Clock::now() + std::chrono::seconds(long_run ? 300 : 30);
      std::vector<Op> shortest = shrink(ops, plan.options, [&] { return Clock::now() > shrink_until; });
      Outcome again = run(shortest, plan.options);
      ADD_FAILURE() << "seed " << seed << " (journal " << (plan.options.journal ? "on" : "off")
                    << (plan.options.cached ? ", cached" : "") << "): operation " << o.at << ": " << o.what
                    << "\nshortest failing sequence (" << shortest.size()
                    << " operations), failing with: " << again.what << "\n"
                    << describe(shortest);
      return;
    }
  }
  std::cout << "seeds " << first << " to " << seed - 1 << ": " << operations << " operations, " << checks
            << " values and refusals checked, trees up to height " << height << ", " << elapsed() << " s\n";
}

TEST(ModelCheck, RandomWorkloadsKeepEveryValueAndASoundFile) {
  const std::uint64_t seconds = Setting("DBV_MODELCHECK_SECONDS", 0);
  const std::uint64_t seed = Setting("DBV_MODELCHECK_SEED", 1);
  if (seconds == 0) {
    Explore(seed, Setting("DBV_MODELCHECK_SEEDS", 16), 1e9, false);
  } else {
    Explore(seed, ~std::uint64_t{0} / 2, static_cast<double>(seconds), true);
  }
}

}  // namespace
}  // namespace dbv::testing::model
