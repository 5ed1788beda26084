/*
 * Checks that the percentage appears only when the output is a terminal and the total is large,
 * and that otherwise not one byte is written.
 */
#include "tools/common/progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace dbv::tools {
namespace {

TEST(Progress, DrawsOnlyOnATerminalForLargeFiles) {
  const std::uint64_t large = Progress::kLargeFile * 2;
  struct Case {
    bool terminal;
    std::uint64_t total;
    bool drawn;
  };
  for (const Case& c : {Case{true, large, true}, Case{false, large, false}, Case{true, 1000, false}}) {
    std::ostringstream out;
    {
      // The inner scope destroys `p` before `out` is examined, so the text includes the
      // destructor's clearing.
      Progress p(out, c.terminal, "walking", c.total);
      p.update(c.total / 2);
      EXPECT_EQ(p.shown(), c.drawn);
    }
    if (c.drawn) {
      EXPECT_EQ(out.str().rfind("\rwalking  50%", 0), 0u) << out.str();
      EXPECT_EQ(out.str().back(), '\r') << "the line is cleared at the end";
    } else {
      EXPECT_EQ(out.str(), "");
    }
  }
}

}  // namespace
}  // namespace dbv::tools
