// V_READELEM walks elements of its own layout from the file position where
// the previous call stopped, and never reads beyond the file.
#include <gtest/gtest.h>

#include <bit>

#include "store/state/bytes.h"
#include "store/values/value_testing.h"

namespace dbv::testing {
namespace {

// Lays out element lists by hand, appends them to a value file as a block and walks them with
// V_READELEM. A call with a pointer seeks to the block's first element, and a call without one
// goes on from the file position, so the order of the calls matters.
constexpr const char* kNoElement = "fadc*aafd";

// `n` need not match `bytes`: the reader uses the length for code 1 only and takes 8, 1 and 8
// bytes for codes 2, 4 and 8.
std::string Element(std::uint16_t n, std::uint8_t code, std::string bytes) {
  std::string e(3, '\0');
  store::store_u16(reinterpret_cast<std::uint8_t*>(e.data()), n);
  e[2] = static_cast<char>(code);
  return e + bytes;
}

std::string NumberBytes(double x) {
  std::string b(8, '\0');
  const auto bits = std::bit_cast<std::uint64_t>(x);
  for (int i = 0; i < 8; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>(bits >> (8 * i));
  return b;
}

TEST(ReadElement, WalksTheElementsInOrder) {
  ValueFile v;
  const std::string body = std::string(2, '\0') + Element(3, 1, "abc") + Element(0, 2, NumberBytes(2.5)) +
                           Element(0, 4, "\x01") + Element(0, 8, "20261222") + Element(0, 3, "") + Element(0, 4, "");
  const std::string p = v.append(Unhex("300000000907") + body, 9);
  v.s.call("V_LASTERR", {N(4321)});
  EXPECT_EQ(v.s.call("V_READELEM", {C(p)}).text(), "abc");
  EXPECT_EQ(v.s.call("V_READELEM").number(), 2.5);
  EXPECT_TRUE(v.s.call("V_READELEM").logical());
  EXPECT_EQ(v.s.call("V_READELEM").date(), "20261222");
  // An unknown code costs only its three head bytes, so the next call starts exactly at the
  // following head. That head is consumed too, and the third call finds none.
  EXPECT_EQ(v.s.call("V_READELEM").text(), kNoElement);  // element code 3
  EXPECT_EQ(v.s.call("V_READELEM").text(), kNoElement);  // its byte lies beyond the file
  EXPECT_EQ(v.s.call("V_READELEM").text(), kNoElement);
  EXPECT_EQ(v.s.call("V_READELEM", {C(p)}).text(), "abc");  // a pointer starts again
  EXPECT_EQ(v.error(), 4321);
}

TEST(ReadElement, NothingToReadGivesTheMarker) {
  ValueFile v;
  // The length says 200 but five bytes follow, so the read comes up short and the marker replaces
  // the partial text.
  const std::string p = v.append(Unhex("0A0000000907") + std::string(2, '\0') + Element(200, 1, "short"), 9);
  v.s.call("V_LASTERR", {N(0)});
  // The last pointer decodes to offset 0x7FFFFFFF, since E7 gives bit 7 back to positions 0 to 2
  // only.
  for (const Item& arg : {C(p), C("ABCDEF"), C(kBlank), C(Unhex("FFFFFFFF85E7"))}) {
    const Item got = v.s.call("V_READELEM", {arg});
    EXPECT_EQ(got.text(), kNoElement) << Hex(arg.text());
  }
  EXPECT_EQ(v.error(), 0);
  v.s.call("V_CLOSEALL");
  EXPECT_EQ(v.s.call("V_READELEM", {C(p)}).text(), kNoElement);
  EXPECT_EQ(v.s.call("V_READELEM").text(), kNoElement);
}

}  // namespace
}  // namespace dbv::testing
