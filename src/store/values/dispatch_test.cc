// V_REP hands arrays and the two structured record kinds to their own writers,
// and V_RETRIEVE reads the records back through their loaders.
#include <gtest/gtest.h>

#include <cstring>

#include "store/state/bytes.h"
#include "store/values/value_testing.h"

namespace dbv::testing {
namespace {

int BlockType(const std::string& file, std::size_t at) { return static_cast<unsigned char>(file[at + 5]); }

TEST(Dispatch, ArraysBecomeArrayBodies) {
  ValueFile v;
  Item array = Item::NewArray(2);
  (*array.array())[0] = N(1);
  (*array.array())[1] = C("a");
  for (const Item& letter : {Nil(), C("A")}) {
    const std::string p = v.put(array, kBlank, letter);
    ASSERT_EQ(v.error(), 0);
    store::ValuePointer pointer;
    ASSERT_EQ(store::parse_pointer(p, &pointer), 0);
    EXPECT_EQ(BlockType(v.bytes(), pointer.offset), 7);
    EXPECT_EQ(v.get(p).text(), "");
    EXPECT_EQ(v.error(), 8301);
  }
}

// A 64-byte record without variable part or attached buffer, its bytes 6 to
// 13 and 24 to 25 and bit 5 of byte 2 clear, as a load leaves them alone.
std::string Record() {
  std::string r(64, '\0');
  for (std::size_t i = 26; i < 64; ++i) r[i] = static_cast<char>(i);
  r[0] = '\xC3';
  r[1] = '\x6B';
  std::memset(r.data() + 43, 0, 6);
  return r;
}

TEST(Dispatch, AddressedRecordsFromMemoryOrCharacters) {
  ValueFile v;
  Memory& memory = v.s.memory();
  const std::uint32_t source = memory.allocate(64);
  std::memcpy(memory.resolve(source, 64), Record().data(), 64);
  for (const Item& value : {N(source), C(Record())}) {
    const std::string p = v.put(value, kBlank, C("P"));
    ASSERT_EQ(v.error(), 0);
    store::ValuePointer pointer;
    ASSERT_EQ(store::parse_pointer(p, &pointer), 0);
    const std::string file = v.bytes();
    EXPECT_EQ(Hex(file.substr(pointer.offset, 4)), "44000000");  // 4 + H + A bytes
    EXPECT_EQ(BlockType(file, pointer.offset), 16);
    EXPECT_EQ(Hex(file.substr(pointer.offset + 6, 4)), "40000000");  // H 64, A 0
    const std::uint32_t destination = memory.allocate(64);
    const Item got = v.get(p, {Nil(), N(destination)});
    EXPECT_EQ(v.error(), 0);
    EXPECT_TRUE(got.is_nil());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memory.resolve(destination, 64)), 64), Record());
  }
}

TEST(Dispatch, SlotTablesAreRebuilt) {
  ValueFile v;
  std::string table(54, '\0');
  table[0] = 'S';
  for (std::size_t i = 1; i < 50; ++i) table[i] = static_cast<char>(i);
  const std::string p = v.put(C(table), kBlank, C("F"));
  ASSERT_EQ(v.error(), 0);
  store::ValuePointer pointer;
  ASSERT_EQ(store::parse_pointer(p, &pointer), 0);
  EXPECT_EQ(BlockType(v.bytes(), pointer.offset), 19);
  EXPECT_EQ(v.get(p, {Nil(), N(2), N(3)}).text(), table);
  EXPECT_EQ(v.error(), 0);
}

}  // namespace
}  // namespace dbv::testing
