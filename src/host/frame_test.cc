// A frame filled again for every call must show each call exactly its own
// arguments, whatever the frame held before.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbv/frame.h"

namespace dbv {
namespace {

// One argument as a caller passes it: by value, or by reference to `variable`.
struct Passed {
  Item value;
  bool by_reference = false;
};

struct Seen {
  int type;
  bool reference;
  std::string text;
  double number;
};

std::vector<Seen> SeenBy(const Frame& frame) {
  std::vector<Seen> seen;
  // Reads one argument past count(), which is where a leftover of a longer earlier call would
  // show: after the three-argument call, the empty call still looks at argument 1. Arguments are
  // numbered from 1.
  for (int n = 1; n <= frame.count() + 1; ++n) {
    seen.push_back({frame.type(n), frame.is_reference(n), std::string(frame.text(n)), frame.number(n)});
  }
  return seen;
}

void ExpectSame(const std::vector<Seen>& got, const std::vector<Seen>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("argument " + std::to_string(i + 1));
    EXPECT_EQ(got[i].type, want[i].type);
    EXPECT_EQ(got[i].reference, want[i].reference);
    EXPECT_EQ(got[i].text, want[i].text);
    EXPECT_EQ(got[i].number, want[i].number);
  }
}

TEST(ReusedFrame, ShowsOnlyTheArgumentsOfItsCall) {
  Item variable = Item::Integer(7);
  // The order matters: each call differs in length or kinds from the one before, so old contents
  // lie under the new. Argument 1 holds 200 bytes, then nothing, then two bytes; argument 2 is a
  // reference in the first call and a plain number in the fourth.
  const std::vector<std::vector<Passed>> calls = {
      {{Item::Character(std::string(200, 'x'))}, {Item::Integer(3), true}, {Item::Logical(true)}},
      {},
      {{Item::Character("ab")}},
      {{Item::Character("A", true)}, {Item::Number(1.5, 1)}},
      {{Item::NewArray(2), true}, {Item()}, {Item::Date("20261222")}, {Item::Character("")}},
      {{Item::Integer(9)}},
  };
  Frame reused;
  // In the second round the first call follows the last, so the 200-byte text lands where the
  // integer 9 was.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t c = 0; c < calls.size(); ++c) {
      SCOPED_TRACE("call " + std::to_string(c) + " round " + std::to_string(round));
      std::vector<Argument> arguments;
      reused.clear();
      for (const Passed& p : calls[c]) {
        if (p.by_reference) {
          // Both frames point at this one variable, so a call in the list can hold at most one
          // reference: a second would overwrite the value of the first.
          variable = p.value;
          arguments.push_back(Argument{Item(), &variable});
          reused.push_reference(&variable);
        } else if (p.value.type() == ItemType::kCharacter) {
          arguments.push_back(Argument{p.value, nullptr});
          reused.push_character(p.value.text(), p.value.memo());
        } else {
          arguments.push_back(Argument{p.value, nullptr});
          reused.push(p.value);
        }
      }
      const Frame fresh(std::move(arguments));
      ExpectSame(SeenBy(reused), SeenBy(fresh));
      EXPECT_TRUE(reused.result().is_nil());
      reused.return_text("result of call " + std::to_string(c));
    }
  }
}

TEST(ReusedFrame, ReferencesAreAssignedAndArraysLetGoAtClear) {
  Item variable = Item::NewArray(1);
  Frame frame;
  frame.push(Item::Character("p"));
  frame.push_reference(&variable);
  // Argument and element both count from 1, so this writes element 0 of the variable's own array;
  // argument 1 is a character value and refuses.
  EXPECT_TRUE(frame.assign_element(2, 1, Item::Integer(5)));
  EXPECT_FALSE(frame.assign_element(1, 1, Item::Integer(5)));
  EXPECT_EQ((*variable.array())[0].number(), 5);

  Item array = Item::NewArray(3);
  frame.clear();
  frame.push(array);
  EXPECT_EQ(frame.array_length(1), 3u);
  frame.clear();
  // A count of 1 shows that clear() gave up the frame's share of the array rather than keeping it
  // until the slot is filled again.
  EXPECT_EQ(array.array().use_count(), 1);
  EXPECT_FALSE(frame.is_reference(2));
}

TEST(ReusedFrame, AnOverlongStringIsRefusedAndNotCounted) {
  Frame frame;
  frame.push(Item::Integer(1));
  EXPECT_THROW(frame.push_character(std::string(kMaxStringLength + 1, 'x')), std::length_error);
  // The refused push must take no argument number: the next string, at exactly the limit, becomes
  // argument 2.
  EXPECT_EQ(frame.count(), 1);
  frame.push_character(std::string(kMaxStringLength, 'x'));
  EXPECT_EQ(frame.text(2).size(), kMaxStringLength);
}

TEST(ReusedFrame, TakeResultLeavesNil) {
  Frame frame = Frame::Of({Item::Character("a"), Item::Integer(2)});
  EXPECT_EQ(frame.count(), 2);
  EXPECT_EQ(frame.text(1), "a");
  frame.return_text(std::string(100, 'r'));
  const Item taken = frame.take_result();
  EXPECT_EQ(taken.text(), std::string(100, 'r'));
  EXPECT_TRUE(frame.result().is_nil());
}

TEST(ItemAssignCharacter, LeavesNothingOfTheFormerValue) {
  // Assigned, taken, filled in place, and assigned as an item.
  for (int how = 0; how < 4; ++how) {
    // Each starting value leaves something different behind: an array, a number with decimals,
    // date digits, a logical, a memo flag or a long buffer. The loop variable is a copy, so each
    // way starts from the full set.
    for (Item item : {Item::NewArray(2), Item::Number(2.5, 2), Item::Date("20261222"), Item::Logical(true),
                      Item::Character("old", true), Item::Character(std::string(200, 'o'))}) {
      if (how == 0) item.assign_character(std::string_view("new"));
      if (how == 1) item.take_character(std::string("new"));
      if (how == 2) std::memcpy(item.fill_character(3), "new", 3);
      if (how == 3) item.assign(Item::Character("new"));
      EXPECT_EQ(item.type(), ItemType::kCharacter);
      EXPECT_EQ(item.text(), "new");
      EXPECT_FALSE(item.memo());
      EXPECT_EQ(item.number(), 0.0);
      EXPECT_EQ(item.array(), nullptr);
      EXPECT_EQ(item.date(), "        ");
    }
  }
  for (Item item : {Item::NewArray(2), Item::Number(2.5, 2), Item::Date("20261222"), Item::Character("old", true)}) {
    item.reset();
    EXPECT_TRUE(item.is_nil());
    EXPECT_EQ(item.text(), "");
    EXPECT_EQ(item.number(), 0.0);
    EXPECT_EQ(item.array(), nullptr);
    item.assign(Item::Date("20261222"));
    EXPECT_EQ(item.date(), "20261222");
    // The date's digits lie in the same string, so a fill that only resized it would return "20"
    // here instead of two zero bytes.
    EXPECT_EQ(std::string(item.fill_character(2), 2), std::string(2, '\0'));
  }
  Item kept = Item::Integer(1);
  EXPECT_THROW(kept.take_character(std::string(kMaxStringLength + 1, 'x')), std::length_error);
  EXPECT_THROW(kept.fill_character(kMaxStringLength + 1), std::length_error);
  // Both throws come before any change, so the number survives.
  EXPECT_EQ(kept.number(), 1);
  Item date = Item::Date("20261222");
  EXPECT_EQ(date.date(), "20261222");
  EXPECT_EQ(date.text(), "");
}

}  // namespace
}  // namespace dbv
