// A store that is refused changes nothing: the old value stays readable, the
// file keeps its bytes and the current area stays as it was.
#include <gtest/gtest.h>

#include "store/values/value_testing.h"

namespace dbv::testing {
namespace {

// Calls the value entries with arguments or blocks they must refuse, then compares the file's
// bytes with a copy taken beforehand. The table rows go through V_REP with a live value at stake,
// which must still be readable afterwards. The separate tests cover a block whose type forbids
// changes, and an area argument that redirects one call without changing the selected area.
struct Refusal {
  const char* name;
  Item value;
  Item pointer;  // NIL: the stored value's own pointer
  Item area;
  Item letter;
  int error;
};

// Area 99 does not exist (7401), while area 2 is a valid number with no file open (7301).
const Refusal kRefusals[] = {
    {"EmptyLetter", C("x"), Nil(), Nil(), C(""), 6301},
    {"LetterU", C("x"), Nil(), Nil(), C("U"), 6301},
    {"Character64", C("x"), Nil(), Nil(), C("@"), 6301},
    {"UnknownLetter", C("x"), Nil(), Nil(), C("E"), 6301},
    {"NoStorableValue", Nil(), Nil(), Nil(), Nil(), 6302},
    {"NoSuchAreaNumber", C("x"), Nil(), N(99), Nil(), 7401},
    {"NoSuchAlias", C("x"), Nil(), C("nobody"), Nil(), 7401},
    {"ClosedArea", C("x"), Nil(), N(2), Nil(), 7301},
    {"PointerNotCharacter", C("x"), N(5), Nil(), Nil(), 6203},
    {"PointerOfLetters", C("x"), C("ABCDEF"), Nil(), Nil(), 6201},
    {"RecordWithoutSignature", C(std::string(80, 'r')), Nil(), Nil(), C("P"), 6401},
    {"RecordAtNoAddress", N(0), Nil(), Nil(), C("P"), 6401},
    {"RecordOfAnotherType", D("20261222"), Nil(), Nil(), C("P"), 6401},
    {"SlotTableTooShort", C("Sxyz"), Nil(), Nil(), C("F"), 6402},
};

class RefusedStore : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedStore, LeavesEverythingInPlace) {
  const Refusal& r = GetParam();
  ValueFile v;
  const std::string kept = v.put(C("keep"));
  ASSERT_EQ(v.error(), 0);
  const std::string before = v.bytes();
  // A row without a pointer of its own aims at the live value, so a store that released the old
  // block before checking its arguments would be caught.
  const Item pointer = r.pointer.is_nil() ? C(kept) : r.pointer;
  const Item got = v.s.call("V_REP", {r.value, pointer, r.area, r.letter});
  EXPECT_EQ(v.error(), r.error);
  // The result type carries the refusal: a successful store returns a character pointer, a refused
  // one returns logical false.
  ASSERT_EQ(got.type(), ItemType::kLogical);
  EXPECT_FALSE(got.logical());
  EXPECT_EQ(v.bytes(), before);
  EXPECT_EQ(v.s.call("V_SELECT").number(), 1);
  EXPECT_EQ(v.get(kept).text(), "keep");
}

INSTANTIATE_TEST_SUITE_P(Values, RefusedStore, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Refusal, BlockOfType21CanBeNeitherReplacedNorReleased) {
  ValueFile v;
  // The prefix holds length 3, counter 9 and type 0x15, which is 21. The pointer is made with the
  // same counter 9, so it is the type and not a stale counter that stops the calls.
  const std::string p = v.append(Unhex("0300000009"
                                       "15"
                                       "616263050505"),
                                 9);
  const std::string before = v.bytes();
  EXPECT_FALSE(v.rep(C("new"), p).logical());
  EXPECT_EQ(v.error(), 6204);
  // This refusal leaves last_error at 0, so only the logical result shows that nothing was
  // released.
  const Item released = v.del(p);
  ASSERT_EQ(released.type(), ItemType::kLogical);
  EXPECT_EQ(v.error(), 0);
  EXPECT_EQ(v.get(p).text(), "");
  EXPECT_EQ(v.error(), 8301);
  EXPECT_EQ(v.bytes(), before);
}

TEST(Refusal, AnAreaArgumentIsCurrentOnlyForTheCall) {
  ValueFile v;
  ASSERT_EQ(v.s.call("V_USE", {C(v.s.file("OTHER")), C("other"), C("NEW")}).number(), 2);
  ASSERT_EQ(v.s.call("V_SELECT").number(), 2);
  const std::string p = v.rep(C("there"), kBlank, C("v")).text();
  EXPECT_EQ(v.s.call("V_SELECT").number(), 2);
  // A pointer holds an offset and a counter but no area, so it is looked up in the current area's
  // file, here the wrong one.
  EXPECT_EQ(v.get(p).text(), "");
  EXPECT_EQ(v.error(), 6213);  // area 2's file is empty at that offset
  EXPECT_EQ(v.get(p, {N(1)}).text(), "there");
  EXPECT_EQ(v.s.call("V_SELECT").number(), 2);
  // The value went to area 1's file: 6 prefix bytes and 5 of text make 11, and the block takes 12.
  EXPECT_EQ(v.bytes().size(), kNewFileSize + 12);
}

}  // namespace
}  // namespace dbv::testing
