/*
 * Pins the byte layout of the block prefix and the exact set of accepted type codes.
 */
#include "store/values/block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace dbv::store {
namespace {

TEST(BlockPrefix, LittleEndianLengthThenCounterThenType) {
  const BlockPrefix prefix{65535, 0x85, type::kCharacter};
  std::uint8_t raw[6];
  encode_prefix(prefix, raw);
  const std::uint8_t expected[6] = {0xFF, 0xFF, 0x00, 0x00, 0x85, 0x03};
  EXPECT_TRUE(std::equal(raw, raw + 6, expected));
  const BlockPrefix back = decode_prefix(raw);
  EXPECT_EQ(back.length, 65535);
  EXPECT_EQ(back.counter, 0x85);
  EXPECT_EQ(back.type, type::kCharacter);

  // FE FF FF FF is -2 as a signed 32-bit length; decoding keeps the sign, so check_block can
  // refuse it.
  const std::uint8_t negative[6] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(decode_prefix(negative).length, -2);
}

TEST(TypeCodes, ExactlyTheFourteenAreRecognised) {
  const std::set<int> recognised = {21, 3, 14, 12, 4, 92, 1, 16, 25, 6, 19, 2, 7, 0};
  // All 256 byte values are tried, so an extra code fails as surely as a lost one.
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(find_type_code(static_cast<std::uint8_t>(code)), recognised.count(code) == 1) << code;
  }
}

}  // namespace
}  // namespace dbv::store
