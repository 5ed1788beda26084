#include "tools/common/block_value.h"

#include <gtest/gtest.h>

#include <vector>

#include "script/value_format.h"

namespace dbv::tools {
namespace {

// A block at offset 0: its prefix, then the value bytes (filled to six).
std::vector<std::uint8_t> block(std::uint8_t type, const std::string& body) {
  auto n = static_cast<std::uint32_t>(body.size());
  std::vector<std::uint8_t> b(6 + std::max<std::size_t>(body.size(), 6), 5);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(n >> (8 * i));
  b[4] = 1;
  b[5] = type;
  for (std::size_t i = 0; i < body.size(); ++i) b[6 + i] = static_cast<std::uint8_t>(body[i]);
  return b;
}

TEST(BlockValue, ReadsWhatTheStoreReadsBack) {
  struct Case {
    std::uint8_t type;
    std::string body;
    const char* printed;  // as a script prints it; null: left raw
  };
  const Case cases[] = {
      {3, "text", "text"},
      {6, "whole", "whole"},
      {14, std::string("\0\0\0\0\0\0\xF8\x3F", 8), "1.5"},
      {4, "20240229", "0d20240229"},
      {4, "        ", "0d00000000"},
      {12, std::string("\1\0", 2), ".T."},
      {12, std::string("\0\0", 2), ".F."},
      {7, std::string("\0\0", 2), "{}"},
      // 1, -1, -129, 65535, -32769, "ab", a single 2.5, .T., an empty date, NIL.
      {7,
       std::string("\x0A\0"
                   "\x01\x01"
                   "\x02\xFF"
                   "\x03\x7F\xFF"
                   "\x04\xFF\xFF"
                   "\x05\xFF\x7F\xFF\xFF"
                   "\x07\x02\0ab"
                   "\x08\0\0\x20\x40"
                   "\x0B\x01"
                   "\x0A        "
                   "\x00",
                   39),
       "{1, -1, -129, 65535, -32769, \"ab\", 2.5, .T., 0d00000000, NIL}"},
      // Not what the type says: left raw.
      {14, "abc", nullptr},
      {12, "abcd", nullptr},
      {4, "2024023X", nullptr},
      {7, std::string("\x02\0\x01\x01", 4), nullptr},      // fewer records than the count
      {7, std::string("\x01\0\x01\x01\x01", 5), nullptr},  // bytes behind the last record
      {7, std::string("\x01\0\x06", 3), nullptr},          // an element code no writer uses
      {7, std::string("\x01\0\x07\x09\0ab", 7), nullptr},  // a string running past the body
      {2, "raw", nullptr},
      {16, "record", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.body);
    std::vector<std::uint8_t> b = block(c.type, c.body);
    BlockValue v = read_block_value(b, 0);
    EXPECT_EQ(v.type, c.type);
    if (c.printed != nullptr) {
      ASSERT_TRUE(v.decoded) << v.problem;
      EXPECT_EQ(script::print_form(v.item), c.printed);
    } else {
      EXPECT_FALSE(v.decoded);
      EXPECT_EQ(v.raw, c.body);
      EXPECT_EQ(v.problem.empty(), c.type == 2 || c.type == 16);
    }
  }
}

TEST(BlockValue, ACharacterBlockLongerThanAStringStaysRaw) {
  std::vector<std::uint8_t> b = block(3, std::string(70000, 'q'));
  BlockValue v = read_block_value(b, 0);
  EXPECT_FALSE(v.decoded);
  EXPECT_EQ(v.raw.size(), 70000u);
}

}  // namespace
}  // namespace dbv::tools
