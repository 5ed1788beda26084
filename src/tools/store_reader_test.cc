// Reading values through a store that lives on: what the store hands out for
// the reader's sake goes back to it.
#include "tools/store_reader.h"

#include <gtest/gtest.h>

#include "testing/temp_store.h"

namespace dbv::tools {
namespace {

using testing::C;

std::string record_with_buffer(std::uint16_t attached_length, std::uint32_t attached) {
  std::string r(64, '\x11');
  r[0] = '\xC3';
  r[1] = '\x6B';
  r[20] = r[21] = 0;  // no variable part
  for (int i = 0; i < 4; ++i) r[43 + i] = static_cast<char>(attached >> (8 * i));
  r[47] = static_cast<char>(attached_length);
  r[48] = static_cast<char>(attached_length >> 8);
  return r;
}

TEST(ReadStoreValue, AnAddressedRecordLeavesNoMemoryBehind) {
  testing::TempStore s;
  ASSERT_EQ(s.call("V_USE", {C(s.file("R.DBV")), C("R")}).number(), 1);
  std::uint32_t buffer = s.memory().allocate(5);
  std::copy_n("hello", 5, s.memory().resolve(buffer, 5));
  std::string pointer = s.call("V_REP", {C(record_with_buffer(5, buffer)), C("      "), C("R"), C("P")}).text();
  ASSERT_EQ(s.last_error(), 0);
  s.memory().release(buffer);
  std::size_t blocks = s.memory().live_blocks();
  for (int i = 0; i < 3; ++i) {
    StoreValue v = read_store_value(s.store(), s.memory(), "R", pointer);
    ASSERT_EQ(v.error, 0);
    ASSERT_TRUE(v.record);
    EXPECT_EQ(v.record_bytes.size(), 64u + 5u);
    EXPECT_EQ(v.record_bytes.substr(64, 4), "hell") << "the buffer comes after the record";
    EXPECT_EQ(s.memory().live_blocks(), blocks);
  }
}

}  // namespace
}  // namespace dbv::tools
