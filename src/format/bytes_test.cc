/*
 * Checks the loads against a fixed byte array, and the stores against raw bytes or the matching
 * load, so that a swapped byte order or a lost sign shows.
 */
#include "format/bytes.h"

#include <gtest/gtest.h>

#include <array>

namespace dbv::format {
namespace {

TEST(FormatBytes, FieldsAreLittleEndianWhateverTheMachine) {
  const std::array<std::uint8_t, 8> b = {0xDC, 0xFA, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(load_u16(b.data()), 0xFADC);
  EXPECT_EQ(load_i16(b.data() + 4), -1);
  EXPECT_EQ(load_u32(b.data()), 0x8000FADCu);
  EXPECT_EQ(load_i32(b.data()), static_cast<std::int32_t>(0x8000FADCu));
  EXPECT_EQ(load_i32(b.data() + 4), 0x7FFFFFFF);
  // The low half 0x8000FADC has its top bit set: sign-extending it would turn the upper half into
  // all ones.
  EXPECT_EQ(load_u64(b.data()), 0x7FFFFFFF8000FADCull);
}

TEST(FormatBytes, StoresWriteWhatLoadsRead) {
  std::array<std::uint8_t, 8> b{};
  store_i16(b.data(), -2);
  EXPECT_EQ(b[0], 0xFE);
  EXPECT_EQ(b[1], 0xFF);
  store_i32(b.data(), -86);
  EXPECT_EQ(load_i32(b.data()), -86);
  store_u64(b.data(), 0x0102030405060708ull);
  EXPECT_EQ((std::array<std::uint8_t, 8>{8, 7, 6, 5, 4, 3, 2, 1}), b);
}

}  // namespace
}  // namespace dbv::format
