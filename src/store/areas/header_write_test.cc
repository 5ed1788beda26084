// A header the file already holds is not written again; one that changed, or
// one the file may no longer hold, always is.
#include <gtest/gtest.h>

#include "store/areas/areas.h"
#include "store/areas/locking.h"
#include "testing/space_fixture.h"

namespace dbv::store {
namespace {

TEST(HeaderWrite, OnlyAHeaderTheFileMayNotHoldIsWritten) {
  testing::SpaceFile f;
  const int area = f.core.st.current_area;
  SlotView h = f.header();
  constexpr int kReserved = 47;  // changed behind the store's back: it shows whether a write happened
  write_header(f.core, area);
  f.bytes()[kReserved] = 0x5A;

  h.set_dirty(true);
  write_header(f.core, area);
  EXPECT_EQ(f.bytes()[kReserved], 0x5A) << "the same bytes again";

  h.set_free_node_head(h.free_node_head() + 1);
  write_header(f.core, area);
  EXPECT_EQ(f.bytes()[kReserved], 0) << "a changed header";
  EXPECT_EQ(load_i32(f.bytes().data() + hdr::kFreeNodeHead), h.free_node_head());

  int error = 0;
  ASSERT_TRUE(reread_header(f.core, h.handle(), false, &error));
  f.bytes()[kReserved] = 0x33;
  write_header(f.core, area);
  EXPECT_EQ(f.bytes()[kReserved], 0) << "after a re-read the file may hold anything";
}

}  // namespace
}  // namespace dbv::store
