// V_RETRIEVE and V_RET: partial string reads, and blocks the store did not
// write as they stand.
#include <gtest/gtest.h>

#include "store/values/value_testing.h"

namespace dbv::testing {
namespace {

struct PartialRead {
  Item start;
  Item count;
  const char* result;
  int error;
};

// The string A to H, L = 8.
const PartialRead kPartialReads[] = {
    {Nil(), Nil(), "ABCDEFGH", 0},
    {N(3), Nil(), "CDEFGH", 0},
    {N(3), N(2), "CD", 0},
    {N(2), N(100), "BCDEFGH", 0},
    {N(-2), Nil(), "GH", 0},
    {N(0), Nil(), "", 0},
    {N(9), Nil(), "", 0},
    {N(10), Nil(), "", 7702},
    {N(1), N(0), "", 0},
    {Nil(), N(2), "ABCDEFGH", 0},   // a count alone does not make the read partial
    {C("3"), N(2), "ABCDEFGH", 0},  // nor does a start of another type
    {N(3), C("2"), "CDEFGH", 0},
    {N(3), N(-1), "", 0},  // a negative count reads nothing
    {N(-8), N(2), "AB", 0},
    {N(-9), N(3), "ABC", 0},  // before the first byte: from the first
    {N(-2147483647), Nil(), "ABCDEFGH", 0},
    {N(2), N(2147483647), "BCDEFGH", 0},  // start + count would wrap in 32 bits
    {F(2.9), F(2.9), "BC", 0},            // numbers are truncated
};

TEST(Retrieve, PartialReadsOfAToH) {
  ValueFile v;
  const std::string p = v.put(C("ABCDEFGH"));
  for (const char* entry : {"V_RETRIEVE", "V_RET"}) {
    for (const PartialRead& r : kPartialReads) {
      SCOPED_TRACE(::testing::Message() << entry << " start " << r.start.number() << " count " << r.count.number());
      const Item got = v.s.call(entry, {C(p), Nil(), r.start, r.count});
      ASSERT_EQ(got.type(), ItemType::kCharacter);
      EXPECT_EQ(got.text(), r.result);
      EXPECT_EQ(v.error(), r.error);
    }
  }
}

TEST(Retrieve, WholeStringOfLetterFIgnoresStartAndCount) {
  ValueFile v;
  const std::string p = v.put(C("ABCDEFGH"), kBlank, C("F"));
  EXPECT_EQ(v.get(p, {Nil(), N(3), N(2)}).text(), "ABCDEFGH");
}

TEST(Retrieve, BlankPointerGivesEmptyWithoutError) {
  ValueFile v;
  EXPECT_EQ(v.get(kBlank).text(), "");
  EXPECT_EQ(v.error(), 0);
  v.s.call("V_CLOSEALL");
  EXPECT_EQ(v.get(kBlank).text(), "");
  EXPECT_EQ(v.error(), 0);
  EXPECT_EQ(v.get(Unhex("D484808085E0")).text(), "");
  EXPECT_EQ(v.error(), 7307);
}

// Blocks appended behind the store's back, as a damaged or foreign file has them.
struct ForeignBlock {
  const char* name;
  std::string prefix;  // hex; counter 09
  std::size_t body;    // bytes of 'z' behind the prefix
  int counter;         // the pointer's counter
  int error;
  std::size_t read;  // bytes a whole read returns
};

const ForeignBlock kForeign[] = {
    {"UnknownType", "030000000905", 6, 9, 6211, 0},
    {"CounterBeforeType", "030000000905", 6, 8, 6207, 0},
    {"FreeBeforeAll",
     "0300000009"
     "00",
     6, 8, 6213, 0},
    {"LengthPastTheEnd", "100000000903", 6, 9, 6214, 0},
    {"LengthThatWouldWrap", "FFFFFF7F0903", 6, 9, 6214, 0},
    {"NegativeLength", "FEFFFFFF0903", 6, 9, 6215, 0},
    {"ArrayIsNotReadable", "060000000907", 6, 9, 8301, 0},
    {"TooLongForTheHost", "701101000903", 70000, 9, 6501, 0},
    {"LongestTheHostTakes", "FFFF00000903", 65535, 9, 0, 65535},
};

class ForeignBlocks : public ::testing::TestWithParam<ForeignBlock> {};

// A shared file finds a block's end in the bytes read around its prefix, an
// exclusive one from its size: the same checks either way.
TEST_P(ForeignBlocks, AreCheckedBeforeTheyAreRead) {
  const ForeignBlock& b = GetParam();
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    ValueFile v(nullptr, nullptr, exclusive);
    const std::string p = v.append(Unhex(b.prefix) + std::string(b.body, 'z'), static_cast<std::uint8_t>(b.counter));
    const std::string before = v.bytes();
    const Item got = v.get(p);
    EXPECT_EQ(v.error(), b.error);
    EXPECT_EQ(got.text().size(), b.read);
    EXPECT_EQ(v.get(p, {Nil(), N(1), N(65535)}).text().size(), b.error == 6501 ? 65535 : b.read);
    EXPECT_EQ(v.bytes(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, ForeignBlocks, ::testing::ValuesIn(kForeign),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Retrieve, TruncatedLastBlockReadsMissingBytesAsZero) {
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    ValueFile v(nullptr, nullptr, exclusive);
    const std::string p = v.append(Unhex("080000000903") + "ab", 9);
    EXPECT_EQ(v.get(p).text(), std::string("ab") + std::string(6, '\0'));
    const std::string logical = v.append(Unhex("020000000A0C") + std::string("\x00\x01", 2), 10);
    EXPECT_TRUE(v.get(logical).logical());
  }
}

TEST(Retrieve, RecordBlockNeedsANumericAddress) {
  ValueFile v;
  const std::string p = v.append(Unhex("440000000910") + std::string(0x44, '\0'), 9);
  for (const Item& address : {Nil(), C("1")}) {
    const Item got = v.get(p, {Nil(), address});
    ASSERT_EQ(got.type(), ItemType::kCharacter);
    EXPECT_EQ(got.text(), "");
    EXPECT_EQ(v.error(), 8401);
  }
}

}  // namespace
}  // namespace dbv::testing
