// V_REP: the block each kind of value becomes, the type letters, and what a
// refused store leaves behind.
#include <gtest/gtest.h>

#include <bit>

#include "store/values/value_testing.h"
#include "testing/fault_files.h"

namespace dbv::testing {
namespace {

// The hex of the block a value becomes in a new file, its counter shown as cc.
struct BlockCase {
  const char* name;
  Item value;
  // Nil lets the value's own type pick the code. In the table a letter's code is its character
  // less 64, whatever its case: C or c (67) gives 03, N (78) gives 0E, and character 156 gives 5C.
  Item letter;
  // Four length bytes, lowest first, then the counter, the type code and the body with its fill.
  std::string block;
  // What a read gives back; an empty string marks a type that V_RETRIEVE does not read.
  Item back;
};

// Whatever follows the bytes of a new file is the block. Its counter is the fifth byte, hex digits
// 8 and 9, and is masked because the tests only bound its value. The size test keeps replace()
// from throwing on a shorter string.
std::string BlockHex(const std::string& file) {
  std::string hex = Hex(std::string_view(file).substr(kNewFileSize));
  if (hex.size() >= 10) hex.replace(8, 2, "cc");
  return hex;
}

// A body under six bytes is filled up with 05: "A" takes five fill bytes, an eight-byte number
// none. The length leaves the fill out, yet a scalar read runs into it. "abc" under N is read as
// 61 62 63 05 05 05 and two zeros for bytes the file does not hold, and "x" under L as 78 05,
// which is not zero and so true.
const BlockCase kBlocks[] = {
    {"OneByte", C("A"), Nil(),
     "01000000cc03"
     "41"
     "0505050505",
     C("A")},
    {"ThreeBytes", C("abc"), Nil(),
     "03000000cc03"
     "616263"
     "050505",
     C("abc")},
    {"SixBytesNoFill", C("abcdef"), Nil(),
     "06000000cc03"
     "616263646566",
     C("abcdef")},
    {"Number", F(1.5), Nil(),
     "08000000cc0E"
     "000000000000F83F",
     F(1.5)},
    {"Date", D("20261222"), Nil(),
     "08000000cc04"
     "3230323631323232",
     D("20261222")},
    {"True", L(true), Nil(),
     "02000000cc0C"
     "0100"
     "05050505",
     L(true)},
    {"False", L(false), Nil(),
     "02000000cc0C"
     "0000"
     "05050505",
     L(false)},
    {"LowerCaseLetter", C("abc"), C("c"),
     "03000000cc03"
     "616263"
     "050505",
     C("abc")},
    {"LetterNWithString", C("abc"), C("N"),
     "03000000cc0E"
     "616263"
     "050505",
     F(std::bit_cast<double>(0x0000050505636261ull))},
    {"LetterNWithLogical", L(true), C("N"),
     "08000000cc0E"
     "0000000000000000",
     F(0)},
    {"LetterDWithNumber", N(7), C("D"),
     "08000000cc04"
     "2020202020202020",
     Item::EmptyDate()},
    {"LetterLWithString", C("x"), C("L"),
     "01000000cc0C"
     "78"
     "0505050505",
     L(true)},
    {"LetterFIsAPlainString", C("abc"), C("F"),
     "03000000cc06"
     "616263"
     "050505",
     C("abc")},
    {"LetterB", C("abc"), C("b"),
     "03000000cc02"
     "616263"
     "050505",
     C("")},
    {"LetterG", C("abc"), C("G"),
     "03000000cc07"
     "616263"
     "050505",
     C("")},
    {"LetterY", C("abc"), C("Y"),
     "03000000cc19"
     "616263"
     "050505",
     C("")},
    {"Character156", C("abc"), C("\x9C"),
     "03000000cc5C"
     "616263"
     "050505",
     C("")},
};

class BlockTable : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockTable, WritesTheBlockAndReadsItBack) {
  const BlockCase& c = GetParam();
  ValueFile v;
  const std::string p = v.put(c.value, kBlank, c.letter);
  ASSERT_EQ(v.error(), 0);
  store::ValuePointer pointer;
  ASSERT_EQ(store::parse_pointer(p, &pointer), 0);
  // The first value of a new file goes directly behind the file's initial bytes.
  EXPECT_EQ(pointer.offset, kNewFileSize);
  EXPECT_GE(pointer.counter, 1);
  EXPECT_LE(pointer.counter, 127);
  EXPECT_EQ(BlockHex(v.bytes()), c.block);

  const Item back = v.get(p);
  // An expected empty string stands for an unreadable type, for which the read must report 8301.
  const bool readable = c.back.type() != ItemType::kCharacter || !c.back.text().empty();
  EXPECT_EQ(v.error(), readable ? 0 : 8301);
  ASSERT_EQ(back.type(), c.back.type());
  EXPECT_EQ(back.text(), c.back.text());
  // Compared as bits, since == takes 0.0 and -0.0 for equal and fails a NaN against itself.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(back.number()), std::bit_cast<std::uint64_t>(c.back.number()));
  EXPECT_EQ(back.logical(), c.back.logical());
  EXPECT_EQ(back.date(), c.back.date());
}

// The name becomes part of the test's name, so gtest needs it unique, without blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Values, BlockTable, ::testing::ValuesIn(kBlocks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Replace, LongestStringKeepsTheUpperLengthBytesZero) {
  ValueFile v;
  const std::string text(65535, 'q');
  const std::string p = v.put(C(text));
  const std::string file = v.bytes();
  // Six prefix bytes and the text; a body this long gets no fill.
  ASSERT_EQ(file.size(), kNewFileSize + 6 + 65535);
  EXPECT_EQ(Hex(file.substr(kNewFileSize, 4)), "FFFF0000");
  EXPECT_EQ(v.get(p).text(), text);
}

TEST(Replace, EachStoreAdvancesTheCounterAndRefusesTheOldPointer) {
  ValueFile v;
  const std::string first = v.put(C("one"));
  const std::string second = v.put(C("two"), first);
  store::ValuePointer a, b;
  ASSERT_EQ(store::parse_pointer(first, &a), 0);
  ASSERT_EQ(store::parse_pointer(second, &b), 0);
  // The sum is an int, so the cast is needed to wrap from 255 to 0 as the stored 8-bit counter
  // does.
  EXPECT_EQ(b.counter, static_cast<std::uint8_t>(a.counter + 1));
  EXPECT_EQ(v.get(second).text(), "two");
  EXPECT_EQ(v.get(first).text(), "");
  EXPECT_NE(v.error(), 0);
  // A refused replace gives a logical where a successful one gives pointer text, and it must leave
  // the newer value alone.
  EXPECT_EQ(v.rep(C("three"), first).type(), ItemType::kLogical);
  EXPECT_EQ(v.get(second).text(), "two");
}

TEST(Replace, EmptyStringReleasesAndGivesBlank) {
  ValueFile v;
  EXPECT_EQ(v.put(C("")), kBlank);
  EXPECT_EQ(v.error(), 0);
  // Nothing was allocated, so the file has not grown.
  EXPECT_EQ(v.bytes().size(), kNewFileSize);
  const std::string p = v.put(C("abc"));
  EXPECT_EQ(v.put(C(""), p), kBlank);
  EXPECT_EQ(v.error(), 0);
  EXPECT_EQ(v.get(p).text(), "");
  // The pointer still names the released block, and 6213 is the error for a free one.
  EXPECT_EQ(v.error(), 6213);
}

// Without the journal, once the old block is released a failed write cannot
// bring it back: the caller gets six blanks, so it keeps no pointer to a block
// never written.
TEST(Replace, ShortBlockWriteGivesBlankAndReportsIt) {
  // Three bytes stop inside the six-byte prefix; a hundred leave the prefix whole and 94 bytes of
  // the body.
  for (std::uint32_t written : {3u, 100u}) {
    auto posix = NewPosixFiles();
    FaultFiles files(*posix);
    ValueFile v(&files);
    v.s.call("V_JOURNAL", {L(false)});
    const std::string old = v.put(C("old value"));
    // Every transfer of the new block's bytes comes short.
    files.arm({.action = FaultFiles::Action::kCut, .keep = written, .size = 6 + 200, .lasting = true});
    const Item got = v.rep(C(std::string(200, 'n')), old);
    EXPECT_EQ(v.error(), 7101);
    EXPECT_EQ(got.text(), kBlank);
    // The release came before the failed write, so the old pointer must be refused too.
    EXPECT_EQ(v.get(old).text(), "");
    EXPECT_NE(v.error(), 0);
    files.disarm();
    // With the fault gone the same value can be stored and read, so the failed attempt has not
    // spoiled the file for later stores.
    const std::string again = v.put(C(std::string(200, 'n')));
    EXPECT_EQ(v.get(again).text(), std::string(200, 'n'));
  }
}

// The release of the old value would have to write; on a read-only area it is
// refused before anything changes, so the caller keeps a pointer that works.
TEST(Replace, OnAReadOnlyAreaIsRefusedAndKeepsTheOldValue) {
  TempStore s;
  const std::string path = s.file("ro.dbv");
  s.call("V_USE", {C(path)});
  const std::string old = s.call("V_REP", {C("old"), C(kBlank)}).text();
  s.call("V_CLOSE");
  // Read after the close, so that it holds all the first session wrote and can be compared byte
  // for byte at the end.
  const std::string before = s.dir().read("ro.dbv");
  s.call("V_USE", {C(path), Nil(), Nil(), C("R")});
  const Item got = s.call("V_REP", {C("new"), C(old)});
  ASSERT_EQ(got.type(), ItemType::kLogical);
  EXPECT_FALSE(got.logical());
  EXPECT_EQ(s.last_error(), 7102);
  EXPECT_EQ(s.call("V_RETRIEVE", {C(old)}).text(), "old");
  s.call("V_CLOSE");
  EXPECT_EQ(s.dir().read("ro.dbv"), before);
}

}  // namespace
}  // namespace dbv::testing
