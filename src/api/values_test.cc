// The typed calls keep what the entry points keep, and hand back the code
// each call left.
#include "dbv/values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/temp_store.h"

namespace dbv {
namespace {

using testing::TempStore;

// The ASSERT leaves this helper alone, not the calling test: items of different types skip the
// value comparisons and the caller goes on.
void expect_same(const Item& got, const Item& want) {
  ASSERT_EQ(got.type(), want.type());
  EXPECT_EQ(got.text(), want.text());
  EXPECT_EQ(got.number(), want.number());
  EXPECT_EQ(got.logical(), want.logical());
  EXPECT_EQ(got.date(), want.date());
}

// The values cover a short and a very long string, a negative integer, a fraction, a date and both
// logicals, since false could otherwise pass for a missing value.
TEST(ValueFile, EveryKindReadsBackAsStored) {
  TempStore t;
  Result<ValueFile> file = ValueFile::open(t.store(), t.file("KINDS"));
  ASSERT_TRUE(file.ok()) << file.text();
  const std::vector<Item> values = {
      Item::Character("a string"), Item::Character(std::string(65535, 'x')),
      Item::Integer(-42),          Item::Number(3.25),
      Item::Date("20270103"),      Item::Logical(true),
      Item::Logical(false),
  };
  for (const Item& value : values) {
    Result<Pointer> put = file.value.put(value);
    ASSERT_TRUE(put.ok()) << put.text();
    EXPECT_FALSE(put.value.blank());
    Result<Item> got = file.value.get(put.value);
    ASSERT_TRUE(got.ok()) << got.text();
    expect_same(got.value, value);
  }
  // An empty string is a case of its own: storing it succeeds but gives a blank pointer, and
  // reading a blank pointer gives empty text back.
  Result<Pointer> empty = file.value.put(Item::Character(""));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value.blank());
  EXPECT_EQ(file.value.get(empty.value).value.text(), "");
}

// The four elements have four different types, so a loader that lost an element's type would show.
// get() refuses the array's pointer, while get_array() takes a blank pointer for an empty array.
TEST(ValueFile, AnArrayIsReadWithGetArray) {
  TempStore t;
  Result<ValueFile> file = ValueFile::open(t.store(), t.file("ARRAYS"));
  ASSERT_TRUE(file.ok());
  Item array = Item::NewArray(4);
  (*array.array())[0] = Item::Character("one");
  (*array.array())[1] = Item::Integer(2);
  (*array.array())[2] = Item::Date("19991231");
  (*array.array())[3] = Item::Logical(true);
  Result<Pointer> put = file.value.put(array);
  ASSERT_TRUE(put.ok()) << put.text();
  EXPECT_EQ(file.value.get(put.value).code, err::kNotReadable);
  Result<Array> got = file.value.get_array(put.value);
  ASSERT_TRUE(got.ok()) << got.text();
  ASSERT_EQ(got.value.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) expect_same(got.value[i], (*array.array())[i]);
  EXPECT_TRUE(file.value.get_array(Pointer()).value.empty());
}

// V_SELECT without arguments answers the current area, which is how the test sees what get_array()
// left behind.
TEST(ValueFile, GetArrayLeavesTheCurrentAreaAndItsCode) {
  TempStore t;
  t.call("V_USE", {testing::C(t.file("OTHER")), testing::Nil(), testing::C("NEW")});
  const int other = static_cast<int>(t.call("V_SELECT").number());
  Result<ValueFile> file = ValueFile::open(t.store(), t.file("ARRAYS"));
  ASSERT_TRUE(file.ok());
  // Makes the other file current again after the open above, so that get_array() has an area to go
  // back to that is not its own.
  t.call("V_SELECT", {testing::N(other)});
  Result<Pointer> text = file.value.put(Item::Character("not an array"));
  Result<Array> got = file.value.get_array(text.value);
  EXPECT_EQ(got.code, err::kNotReadable);
  // Selecting back is itself a store call made after the failed read; V_LASTERR must still tell
  // the read's code.
  EXPECT_EQ(t.last_error(), err::kNotReadable);
  EXPECT_EQ(t.call("V_SELECT").number(), other);
}

// A pointer stops working once its value is replaced or removed. Either of two codes will do,
// because the answer depends on whether the freed space has been used again.
TEST(ValueFile, ReplacedAndRemovedValuesAreRefused) {
  TempStore t;
  Result<ValueFile> file = ValueFile::open(t.store(), t.file("CHANGES"));
  ASSERT_TRUE(file.ok());
  Pointer first = file.value.put(Item::Character("first")).value;
  Result<Pointer> second = file.value.replace(first, Item::Number(2.5));
  ASSERT_TRUE(second.ok()) << second.text();
  EXPECT_EQ(file.value.get(second.value).value.number(), 2.5);
  // The old block is free, or already holds another value.
  const auto refused = ::testing::AnyOf(err::kFreeBlock, err::kCounterMismatch);
  EXPECT_THAT(file.value.get(first).code, refused);
  EXPECT_THAT(file.value.replace(first, Item::Logical(true)).code, refused);
  EXPECT_TRUE(file.value.remove(second.value).ok());
  Result<Item> gone = file.value.get(second.value);
  EXPECT_THAT(gone.code, refused);
  // The result's text is the message for its own code, not for the store's latest one.
  EXPECT_EQ(gone.text(), error_text(gone.code));
}

// Failures from three places: the store refusing a pointer, a value or a file, the handle refusing
// because it was never opened, and the handle refusing because it has been closed.
TEST(ValueFile, FailuresCarryTheStoresCode) {
  TempStore t;
  Result<ValueFile> file = ValueFile::open(t.store(), t.file("CODES"));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.value.get(Pointer::From("abcdef")).code, err::kPointerBit7);
  EXPECT_EQ(file.value.remove(Pointer::From("abcdef")).code, err::kPointerBit7);
  EXPECT_EQ(file.value.put(Item()).code, err::kNoStorableType);
  // 200 equal bytes, so the open fails on the header's content and not on a missing file.
  t.dir().write("JUNK.DBV", std::string(200, 'j'));
  EXPECT_EQ(ValueFile::open(t.store(), t.file("JUNK.DBV")).code, err::kBadHeader);
  EXPECT_EQ(Status().text(), "no error");
  ValueFile closed;
  EXPECT_EQ(closed.get(Pointer()).code, err::kNoFile);
  EXPECT_TRUE(file.value.close().ok());
  EXPECT_EQ(file.value.put(Item::Logical(true)).code, err::kNoFile);
}

// The inner scope closes the first handle through its destructor, so the bytes taken as "before"
// are those of a file nobody has open.
TEST(ValueFile, ReadOnlyFileIsNeverWritten) {
  TempStore t;
  Pointer kept;
  {
    Result<ValueFile> file = ValueFile::open(t.store(), t.file("KEPT"));
    kept = file.value.put(Item::Character("kept")).value;
  }
  const std::string before = t.dir().read("KEPT.DBV");
  Result<ValueFile> file = ValueFile::open(t.store(), t.file("KEPT"), {.mode = OpenMode::kReadOnly});
  ASSERT_TRUE(file.ok()) << file.text();
  EXPECT_EQ(file.value.get(kept).value.text(), "kept");
  EXPECT_FALSE(file.value.put(Item::Character("more")).ok());
  // Closed before comparing, so that anything written on closing would be seen as well.
  file.value.close();
  EXPECT_EQ(t.dir().read("KEPT.DBV"), before);
}

// Two stores with their own memory work on one set of files, as two programs would. The handles
// point at their stores, so they are declared after them and destroyed first.
TEST(ValueFile, SharedFilesSeeEachOthersValues) {
  TempStore a;
  std::unique_ptr<Clock> clock = NewSystemClock();
  Memory memory;
  Store b_store(a.files(), memory, *clock);
  Result<ValueFile> one = ValueFile::open(a.store(), a.file("BOTH"), {.mode = OpenMode::kShared});
  ASSERT_TRUE(one.ok()) << one.text();
  Result<ValueFile> two = ValueFile::open(b_store, a.file("BOTH"), {.mode = OpenMode::kShared});
  ASSERT_TRUE(two.ok()) << two.text();
  Item array = Item::NewArray(2);
  (*array.array())[0] = Item::Character("x");
  (*array.array())[1] = Item::Number(1.5);
  Pointer p = one.value.put(array).value;
  // Reading through the second store goes by way of the whole-file lock, which get_array() takes
  // for shared files.
  Result<Array> got = two.value.get_array(p);
  ASSERT_TRUE(got.ok()) << got.text();
  ASSERT_EQ(got.value.size(), 2u);
  EXPECT_EQ(got.value[1].number(), 1.5);
  // An exclusive open must fail while shared handles hold the file; which code it gives is left
  // open.
  EXPECT_NE(ValueFile::open(b_store, a.file("BOTH"), {.mode = OpenMode::kExclusive}).code, 0);
}

// Called without an argument, a switch's entry answers its present state. All three are set
// against one another here, so mixing up two of them would be noticed for the journal commit.
TEST(ValueFile, OpenSetsTheStoresDurabilitySwitches) {
  TempStore t;
  Result<ValueFile> file =
      ValueFile::open(t.store(), t.file("SWITCHES"), {.journal = false, .commit = false, .journal_commit = true});
  ASSERT_TRUE(file.ok());
  EXPECT_FALSE(t.call("V_JOURNAL").logical());
  EXPECT_FALSE(t.call("V_COMMIT").logical());
  EXPECT_TRUE(t.call("V_JCOMMIT").logical());
  // Opened with default options, which name no switch: the journal stays off as the first open
  // left it.
  Result<ValueFile> other = ValueFile::open(t.store(), t.file("UNCHANGED"));
  EXPECT_FALSE(t.call("V_JOURNAL").logical());
}

}  // namespace
}  // namespace dbv
