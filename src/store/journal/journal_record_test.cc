#include "store/journal/journal_record.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace dbv::journal {
namespace {

// Random writes laid over one another must read back as a byte model of the
// same writes, in runs that neither overlap nor touch; also when the runs
// are made from spare ones, which come back holding earlier bytes and offsets.
TEST(Overlay, RunsHoldTheLastBytesWrittenAndNeverTouch) {
  struct Case {
    std::uint32_t span;
    bool with_spare;
  };
  for (const Case& test :
       {Case{16, false}, Case{200, false}, Case{5000, false}, Case{16, true}, Case{200, true}, Case{5000, true}}) {
    const std::uint32_t span = test.span;
    const bool with_spare = test.with_spare;
    SCOPED_TRACE(testing::Message() << span << (with_spare ? " with spare runs" : ""));
    std::mt19937 random(span);
    SpareRuns spare;
    Extents earlier;
    Extents runs;
    std::string model(span, '\0');
    std::vector<bool> written(span, false);
    for (int step = 0; step < 3000; ++step) {
      const std::uint32_t offset = random() % span;
      const std::uint32_t count = 1 + random() % std::min<std::uint32_t>(span - offset, step % 7 == 0 ? 600 : 12);
      std::string bytes(count, '\0');
      for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
      if (with_spare && step % 300 == 0) {
        overlay(earlier, (step * 37) % span, reinterpret_cast<const std::uint8_t*>(bytes.data()), count, &spare);
        spare.keep_all(earlier);
      }
      overlay(runs, offset, reinterpret_cast<const std::uint8_t*>(bytes.data()), count, with_spare ? &spare : nullptr);
      model.replace(offset, count, bytes);
      for (std::uint32_t i = offset; i < offset + count; ++i) written[i] = true;
    }
    std::vector<bool> covered(span, false);
    for (auto it = runs.begin(); it != runs.end(); ++it) {
      ASSERT_FALSE(it->second.empty());
      ASSERT_LE(it->first + it->second.size(), span);
      EXPECT_EQ(it->second, model.substr(it->first, it->second.size()));
      for (std::size_t i = 0; i < it->second.size(); ++i) covered[it->first + i] = true;
      auto next = std::next(it);
      if (next != runs.end()) {
        EXPECT_LT(it->first + it->second.size(), next->first) << "runs touch";
      }
    }
    EXPECT_EQ(covered, written);
  }
}

}  // namespace
}  // namespace dbv::journal
