#include "store/values/string_read.h"

#include <gtest/gtest.h>

#include <climits>

#include "store/state/errors.h"

namespace dbv::store {
namespace {

// Values longer than the host can take only come from damaged or foreign
// blocks; the arithmetic must stay inside the value and inside 65535 bytes.
TEST(StringRead, ExtremesNeitherWrapNorOverflowTheHost) {
  struct Case {
    std::int32_t length;
    std::int32_t first;
    std::optional<std::int32_t> count;
    int error;
    std::uint32_t start;
    std::uint32_t count_read;
  };
  const Case cases[] = {
      {8, 3, INT_MAX, 0, 2, 6},  // start + count would wrap in 32 bits
      {8, INT_MIN, 2, 0, 0, 2},  // far before the first byte: from the first
      {8, INT_MAX, 2, err::kStartPastEnd, 0, 0},
      {8, 2, INT_MIN, 0, 1, 0},  // a negative count reads nothing
      {INT_MAX, 1, std::nullopt, err::kReadTooLong, 0, 0},
      {100000, 1, 65535, 0, 0, 65535},
      {100000, 1, 65536, err::kReadTooLong, 0, 0},
      {100000, -65535, std::nullopt, 0, 34465, 65535},  // -j starts j bytes before the end
      {100000, -65536, std::nullopt, err::kReadTooLong, 0, 0},
      {100000, 0, std::nullopt, 0, 100000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.length << " from " << c.first);
    const StringRead r = plan_partial_read(c.length, c.first, c.count);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.count, c.count_read);
  }
}

TEST(StringRead, WholeReadsStopAtTheHostLimit) {
  EXPECT_EQ(plan_whole_read(65535).count, 65535u);
  EXPECT_EQ(plan_whole_read(65535).error, 0);
  EXPECT_EQ(plan_whole_read(65536).error, err::kReadTooLong);
  EXPECT_EQ(plan_whole_read(0).count, 0u);
}

}  // namespace
}  // namespace dbv::store
