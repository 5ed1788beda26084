// Reading values through a store that lives on: what the store hands out for
// the reader's sake goes back to it.
#include "tools/common/store_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/files_wrapper.h"
#include "testing/temp_store.h"

namespace dbv::tools {
namespace {

using testing::C;

std::string record_with_buffer(std::uint16_t attached_length, std::uint32_t attached) {
  std::string r(64, '\x11');
  r[0] = '\xC3';
  r[1] = '\x6B';
  r[20] = r[21] = 0;  // no variable part
  for (int i = 0; i < 4; ++i) r[43 + i] = static_cast<char>(attached >> (8 * i));
  r[47] = static_cast<char>(attached_length);
  r[48] = static_cast<char>(attached_length >> 8);
  return r;
}

TEST(ReadStoreValue, AnAddressedRecordLeavesNoMemoryBehind) {
  testing::TempStore s;
  ASSERT_EQ(s.call("V_USE", {C(s.file("R.DBV")), C("R")}).number(), 1);
  std::uint32_t buffer = s.memory().allocate(5);
  std::copy_n("hello", 5, s.memory().resolve(buffer, 5));
  std::string pointer = s.call("V_REP", {C(record_with_buffer(5, buffer)), C("      "), C("R"), C("P")}).text();
  ASSERT_EQ(s.last_error(), 0);
  s.memory().release(buffer);
  std::size_t blocks = s.memory().live_blocks();
  for (int i = 0; i < 3; ++i) {
    StoreValue v = read_store_value(s.store(), s.memory(), "R", pointer);
    ASSERT_EQ(v.error, 0);
    ASSERT_TRUE(v.record);
    EXPECT_EQ(v.record_bytes.size(), 64u + 5u);
    EXPECT_EQ(v.record_bytes.substr(64, 4), "hell") << "the buffer comes after the record";
    EXPECT_EQ(s.memory().live_blocks(), blocks);
  }
}

TEST(ReadStoreValue, ASlotTableLeavesNoMemoryBehind) {
  testing::TempStore s;
  ASSERT_EQ(s.call("V_USE", {C(s.file("S.DBV")), C("S")}).number(), 1);
  std::string table(54 + 12, '\0');
  table[0] = 'S';
  table[50] = 12;  // three slots
  table[53] = 2;   // all of them scanned
  std::uint32_t item = s.memory().allocate(5);
  std::copy_n("\x03\x00"
              "abc",
              5, s.memory().resolve(item, 5));
  for (int slot : {0, 2}) {
    for (int i = 0; i < 4; ++i) table[54 + 4 * slot + i] = static_cast<char>(item >> (8 * i));
  }
  std::string pointer = s.call("V_REP", {C(table), C("      "), C("S"), C("F")}).text();
  ASSERT_EQ(s.last_error(), 0);
  s.memory().release(item);
  std::size_t blocks = s.memory().live_blocks();
  for (int i = 0; i < 3; ++i) {
    StoreValue v = read_store_value(s.store(), s.memory(), "S", pointer);
    ASSERT_EQ(v.error, 0);
    EXPECT_EQ(v.item.text().size(), table.size());
    EXPECT_EQ(v.item.text().substr(0, 54), table.substr(0, 54));
    EXPECT_EQ(s.memory().live_blocks(), blocks);
  }
}

// The file services of another program, which does something of its own
// right after it lets go of a lock.
class AfterUnlock : public testing::FilesWrapper {
 public:
  explicit AfterUnlock(std::unique_ptr<Files> target) : FilesWrapper(*target), target_(std::move(target)) {}
  std::function<void()> hook;
  int unlocks_before_hook = 0;

  int unlock(int h, std::uint32_t o, std::uint32_t n) override {
    int e = FilesWrapper::unlock(h, o, n);
    if (hook && unlocks_before_hook-- == 0) std::exchange(hook, nullptr)();
    return e;
  }

 private:
  std::unique_ptr<Files> target_;
};

TEST(ReadStoreValue, AnArrayOfASharedFileIsReadWholeWhileAnotherProgramReplacesIt) {
  testing::TempStore other;
  AfterUnlock files(NewPosixFiles());
  testing::TempStore reader(&files);
  std::string path = other.file("A.DBV");
  ASSERT_EQ(other.call("V_USE", {C(path), C("A"), Item(), Item::Logical(false)}).number(), 1);
  ASSERT_EQ(reader.call("V_USE", {C(path), C("A"), Item(), Item::Logical(false)}).number(), 1);
  auto strings = [](char c) {
    Item a = Item::NewArray(3);
    for (Item& e : *a.array()) e = Item::Character(std::string(10, c));
    return a;
  };
  std::string pointer = other.call("V_REP", {strings('a'), C("      "), C("A")}).text();
  ASSERT_EQ(other.last_error(), 0);
  // Between the reader's look at the block (its second operation, after the
  // one that finds an array) and its reading of the elements, the other
  // program replaces the value; its new block takes the same place.
  files.unlocks_before_hook = 1;
  files.hook = [&] {
    std::string replaced = other.call("V_REP", {strings('b'), C(pointer), C("A")}).text();
    EXPECT_EQ(replaced.substr(0, 4), pointer.substr(0, 4)) << "the new value lies where the old one did";
  };
  StoreValue v = read_store_value(reader.store(), reader.memory(), "A", pointer);
  if (v.error == 0) {
    ASSERT_EQ(v.item.array()->size(), 3u);
    EXPECT_EQ((*v.item.array())[0].text(), std::string(10, 'a')) << "the value the pointer designated when read";
  } else {
    EXPECT_EQ(v.error, 6207);
  }
  EXPECT_EQ(files.hook, nullptr) << "the other program did replace it";
}

}  // namespace
}  // namespace dbv::tools
