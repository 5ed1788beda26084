// The six-character pointer: its encoding, its decoding as every value entry
// point meets it, V_NEXTCNT, and pointers that outlived their block.
#include "store/values/pointer.h"

#include <gtest/gtest.h>

#include <optional>

#include "store/values/value_testing.h"

namespace dbv::testing {
namespace {

using store::ValuePointer;

// How a row's argument comes about: given as it is, or as the pointer of a
// value in a particular state, with `text` appended.
enum class Source { kGiven, kLive, kReplaced, kReleased, kWrapped };

struct PointerRow {
  const char* name;
  Source source;
  Item argument;     // for kGiven; the suffix text otherwise
  int decode_error;  // what V_NEXTCNT leaves in last_error
  std::optional<std::uint32_t> offset;
  std::optional<int> counter;
  std::optional<int> next_counter;  // exact V_NEXTCNT, when the counter is known
  const char* encoded;              // hex of encode_pointer(decoded); null: the argument itself
  int retrieve_error;
};

const PointerRow kRows[] = {
    {"Example", Source::kGiven, C(Unhex("D484808085E0")), 0, 1108, 5, 6, nullptr, 6213},
    {"CounterBit7InLastByte", Source::kGiven, C(Unhex("D484808085F0")), 0, 1108, 0x85, -122, nullptr, 6213},
    {"HighBitsOfEveryOffsetByte", Source::kGiven, C(Unhex("FFFFFFFF80EF")), 0, 0xFFFFFFFF, 0, 1, nullptr, 6213},
    {"Counter126", Source::kGiven, C(Unhex("D4848080FEE0")), 0, 1108, 126, 127, nullptr, 6213},
    {"Counter127", Source::kGiven, C(Unhex("D4848080FFE0")), 0, 1108, 127, -128, nullptr, 6213},
    {"Counter254", Source::kGiven, C(Unhex("D4848080FEF0")), 0, 1108, 254, -1, nullptr, 6213},
    {"Counter255", Source::kGiven, C(Unhex("D4848080FFF0")), 0, 1108, 255, 0, nullptr, 6213},
    {"OffsetZeroEncodesBlank", Source::kGiven, C(Unhex("8080808085E0")), 0, 0, 5, 6, "202020202020", 6213},
    {"OnlyTheFirstSixCount", Source::kGiven, C(Unhex("D484808085E0") + "tail"), 0, 1108, 5, 6, "D484808085E0", 6213},
    {"Blank", Source::kGiven, C(kBlank), 0, 0, std::nullopt, std::nullopt, "202020202020", 0},
    {"SixNuls", Source::kGiven, C(std::string(6, '\0')), 6201, {}, {}, {}, nullptr, 6201},
    {"SixLetters", Source::kGiven, C("ABCDEF"), 6201, {}, {}, {}, nullptr, 6201},
    {"LastLacksTopBit", Source::kGiven, C(Unhex("8080808080C0")), 6202, {}, {}, {}, nullptr, 6202},
    {"ShortArgument", Source::kGiven, C(Unhex("D48480")), 6201, {}, {}, {}, nullptr, 6201},
    {"ShortBlanks", Source::kGiven, C("     "), 6201, {}, {}, {}, nullptr, 6201},
    {"NotCharacter", Source::kGiven, N(1108), 0, {}, {}, {}, nullptr, 6203},
    {"Live", Source::kLive, C(""), 0, 1108, {}, {}, nullptr, 0},
    {"LiveWithTail", Source::kLive, C("xyz"), 0, 1108, {}, {}, nullptr, 0},
    // The replacement took the released space back, one counter further on.
    {"StaleAfterReplacement", Source::kReplaced, C(""), 0, 1108, {}, {}, nullptr, 6207},
    {"StaleAfterRelease", Source::kReleased, C(""), 0, 1108, {}, {}, nullptr, 6213},
    {"CounterWrapsTo0", Source::kWrapped, C(""), 0, 1108, 0, 1, nullptr, 0},
};

// The pointer of a value in the state the row asks for.
std::string prepare(ValueFile& v, Source source) {
  std::string p = v.put(C("abc"));
  if (source == Source::kReplaced) v.put(C("xyz"), p);
  if (source == Source::kReleased) v.del(p);
  if (source == Source::kWrapped) {
    while (v.s.call("V_NEXTCNT", {C(p)}).number() != 0) p = v.put(C("abc"), p);
    p = v.put(C("abc"), p);
  }
  return p;
}

class PointerTable : public ::testing::TestWithParam<PointerRow> {};

TEST_P(PointerTable, DecodesAndChecks) {
  const PointerRow& row = GetParam();
  ValueFile v;
  Item argument = row.argument;
  if (row.source != Source::kGiven) argument = C(prepare(v, row.source) + row.argument.text());

  ValuePointer pointer;
  if (argument.type() == ItemType::kCharacter) {
    EXPECT_EQ(store::parse_pointer(argument.text(), &pointer), row.decode_error);
  }
  if (row.offset) {
    EXPECT_EQ(pointer.offset, *row.offset);
  }
  if (row.counter) {
    EXPECT_EQ(pointer.counter, *row.counter);
  }
  if (row.decode_error == 0 && argument.type() == ItemType::kCharacter) {
    const std::string own = argument.text().substr(0, 6);
    EXPECT_EQ(Hex(store::encode_pointer(pointer)), row.encoded ? row.encoded : Hex(own));
  }

  v.s.call("V_LASTERR", {N(0)});
  const double next = v.s.call("V_NEXTCNT", {argument}).number();
  EXPECT_EQ(v.error(), row.decode_error);
  if (row.next_counter) {
    EXPECT_EQ(next, *row.next_counter);
  } else if (pointer.state == store::kPointerDesignates) {
    EXPECT_EQ(next, static_cast<std::int8_t>(pointer.counter + 1));
  } else {
    // A drawn counter: 0 to 126, one more for a blank pointer's next block.
    const int low = pointer.state == store::kPointerBlank ? 1 : 0;
    EXPECT_GE(next, low);
    EXPECT_LE(next, low + 126);
  }

  const std::string before = v.bytes();
  const Item got = v.s.call("V_RETRIEVE", {argument});
  EXPECT_EQ(v.error(), row.retrieve_error);
  EXPECT_EQ(got.text(), row.retrieve_error == 0 && row.source != Source::kGiven ? "abc" : "");
  EXPECT_EQ(v.bytes(), before);
}

INSTANTIATE_TEST_SUITE_P(Pointers, PointerTable, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dbv::testing
