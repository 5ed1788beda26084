// Structured values stored through V_REP and read back through V_ARRSTART,
// V_LOADARR and V_RETRIEVE.
#include <gtest/gtest.h>

#include "store/state/bytes.h"
#include "store/store_access.h"
#include "store/structured/structured.h"
#include "testing/fault_files.h"
#include "testing/memory_files.h"
#include "testing/temp_store.h"
#include "tools/verify/verify.h"

namespace dbv::store {
namespace {

using dbv::testing::C;
using dbv::testing::FaultFiles;
using dbv::testing::MemoryFiles;
using dbv::testing::N;

// Six spaces are the blank pointer: storing through it makes a new block instead of replacing one.
const std::string kBlank(6, ' ');
// Size of the file right after V_USE, so the first block stored lands at this offset.
constexpr std::size_t kNewFile = 1108;

std::uint8_t* at(std::string& s, std::size_t i) { return reinterpret_cast<std::uint8_t*>(s.data()) + i; }

// Each test starts with table T open and no values stored. Calls go through s_, whose file
// operations pass through files_, where a test can inject faults, into memory_, where file() reads
// the raw bytes.
class Stored : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.call("V_USE", {C("T")});
    ASSERT_EQ(s_.last_error(), 0);
  }
  // This is a copy, so a test has to call it again after each store to see the new bytes.
  std::string file() {
    const MemoryFiles::Bytes& bytes = memory_.bytes("T.DBV");
    return std::string(bytes.begin(), bytes.end());
  }
  dbv::testing::FailingMemory& memory() { return s_.memory(); }
  int error() { return s_.last_error(); }
  // V_REP of a value with a blank or given pointer; "" when it did not return a pointer.
  std::string rep(Item value, const std::string& pointer = kBlank, Item letter = Item()) {
    Item r = s_.call("V_REP", {std::move(value), C(pointer), Item(), std::move(letter)});
    return r.type() == ItemType::kCharacter ? r.text() : "";
  }
  // The result of decode_pointer is ignored: a blank or malformed pointer gives offset 0, and a
  // malformed one also sets last_error.
  std::uint32_t offset_of(const std::string& pointer) {
    ValuePointer p;
    decode_pointer(core_of(s_.store()), pointer, &p);
    return p.offset;
  }
  // The stored array read back through an array of `n` elements (its own count when -1).
  Item load(const std::string& pointer, int n = -1) {
    // V_ARRSTART does more than count: it leaves the file positioned at the first element, which
    // is where V_LOADARR starts reading. The pointer must name a stored array, because the count
    // sizes the array below.
    int count = static_cast<int>(s_.call("V_ARRSTART", {C(pointer)}).number());
    Item array = Item::NewArray(static_cast<std::size_t>(n < 0 ? count : n));
    // The argument carries the address of the local array, so V_LOADARR fills that array in place.
    Frame frame({Argument{Item(), &array}});
    s_.call("V_LOADARR", frame);
    return array;
  }

  // The order matters: files_ refers to memory_ and s_ to files_, and members are destroyed in
  // reverse, so the store goes first.
  MemoryFiles memory_;
  FaultFiles files_{memory_};
  dbv::testing::TempStore s_{&files_};
};

Item array_of(std::vector<Item> items) {
  Item a = Item::NewArray(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) (*a.array())[i] = items[i];
  return a;
}

// The body is a two-byte count and two bytes for the logical, 4 in all. The block still takes 12,
// the 6-byte prefix plus a body area filled up to 6.
TEST_F(Stored, AnArrayOfOneLogicalTakes12BytesAtTheEnd) {
  std::string p = rep(array_of({Item::Logical(true)}));
  ASSERT_EQ(error(), 0);
  ASSERT_EQ(file().size(), kNewFile + 12);
  EXPECT_EQ(offset_of(p), kNewFile);
  // The length field counts the 4 body bytes only, neither the prefix nor the fill.
  EXPECT_EQ(file().substr(kNewFile, 4), std::string("\x04\x00\x00\x00", 4));
  EXPECT_EQ(static_cast<std::uint8_t>(file()[kNewFile + 5]), 7);
  EXPECT_EQ(file().substr(kNewFile + 6, 4), std::string("\x01\x00\x0B\x01", 4));
}

// A six-byte text makes a 12-byte block, exactly what the one-logical array needs, so the freed
// space can be reused whole.
TEST_F(Stored, AShortArrayInReusedSpaceLeavesTheBytesBehindItsBody) {
  // At the end of the file the block's six body bytes are filled; in reused
  // space what lies behind a short body is left as it was.
  std::string p = rep(C("zzzzzz"));
  // A second value behind the first keeps the released block from being the last one in the file.
  rep(C("end"));
  ASSERT_EQ(s_.call("V_DELETE", {C(p)}).text(), "");
  std::string x = rep(array_of({Item::Logical(true)}));
  ASSERT_EQ(error(), 0);
  ASSERT_EQ(offset_of(x), kNewFile);
  // The end of the free tag the release left there: counter 0xFF, type 0.
  EXPECT_EQ(file().substr(kNewFile + 6, 6), std::string("\x01\x00\x0B\x01\xFF\x00", 6));
  std::string y = rep(array_of({Item::Logical(true)}));
  ASSERT_EQ(offset_of(y), file().size() - 12);
  // With the gap taken, this array goes to the end of the file, where the two bytes behind its
  // 4-byte body are written as fill, 05 05, instead of keeping old content.
  EXPECT_EQ(file().substr(file().size() - 6), std::string("\x01\x00\x0B\x01\x05\x05", 6));
}
// The mix covers each element kind, including a value too large for an integer form (1e300), an
// empty text, an empty date and nil. Element order and count survive even where an element itself
// does not.
TEST_F(Stored, AnArrayReadsBackWithIntegersAsIntegersAndFractionsWithTwoDecimals) {
  Item nested = Item::NewArray(1);
  std::string p =
      rep(array_of({Item::Integer(3), Item::Number(1.5), Item::Integer(-70000), Item::Number(1e300), C("text"), C(""),
                    Item::Logical(false), Item::Date("20240229"), Item::EmptyDate(), nested, Item()}));
  ASSERT_EQ(error(), 0);
  EXPECT_EQ(s_.call("V_ARRSTART", {C(p)}).number(), 11);
  Item back = load(p);
  const Array& a = *back.array();
  EXPECT_TRUE(a[0].integer_form());
  EXPECT_EQ(a[0].number(), 3);
  EXPECT_FALSE(a[1].integer_form());
  EXPECT_EQ(a[1].number(), 1.5);
  EXPECT_EQ(a[1].decimals(), 2);
  EXPECT_EQ(a[2].number(), -70000);
  EXPECT_EQ(a[3].number(), 1e300);
  EXPECT_EQ(a[4].text(), "text");
  EXPECT_EQ(a[5].type(), ItemType::kCharacter);
  EXPECT_EQ(a[6].type(), ItemType::kLogical);
  EXPECT_EQ(a[7].date(), "20240229");
  EXPECT_TRUE(a[8].empty_date());
  EXPECT_TRUE(a[9].is_nil());  // nested arrays are not kept
  EXPECT_TRUE(a[10].is_nil());
  EXPECT_EQ(error(), 0);
}

// V_LOADARR reads as many elements as the target array has and leaves the file behind the last
// one, so a second call without V_ARRSTART goes on with the third element.
TEST_F(Stored, ReadingTwoOfThreeLeavesTheFileAtTheThird) {
  std::string p = rep(array_of({Item::Integer(1), C("two"), Item::Integer(3)}));
  Item first = load(p, 2);
  EXPECT_EQ((*first.array())[1].text(), "two");
  Item rest = Item::NewArray(1);
  Frame frame({Argument{Item(), &rest}});
  s_.call("V_LOADARR", frame);
  EXPECT_EQ((*rest.array())[0].number(), 3);
  int handle = core_of(s_.store()).current().handle();
  // Prefix 6, count 2, integer 1 in 2 bytes, "two" in 6, integer 3 in 2: the position is 18 bytes
  // past the block's start, the end of the body. Any read-ahead that is not undone would show
  // here.
  EXPECT_EQ(memory_.position_of(handle), offset_of(p) + 6 + 2 + 2 + 6 + 2);
}

TEST_F(Stored, ArraysReadBackFromASharedFile) {
  // The header lock and its re-read must not move the position V_ARRSTART leaves.
  s_.call("V_CLOSEALL");
  // The fixture has already opened T, hence the V_CLOSEALL before it; the false in fourth place
  // opens the table shared.
  s_.call("V_USE", {C("T"), C("t"), Item(), Item::Logical(false)});
  ASSERT_EQ(s_.last_error(), 0);
  std::string p = rep(array_of({C("one"), Item::Integer(2)}));
  ASSERT_EQ(error(), 0);
  Item back = load(p);
  EXPECT_EQ((*back.array())[0].text(), "one");
  EXPECT_EQ((*back.array())[1].number(), 2);
}

// A blank pointer is no error and counts 0 elements, while the others give -1 and their own code:
// a numeric argument, text whose bytes lack the high bit, a block of another type, and a pointer
// whose counter is out of date.
TEST_F(Stored, ArrStartRefusesWhatIsNoStoredArray) {
  std::string text = rep(C("plain"));
  std::string stale = rep(array_of({Item::Integer(1)}));
  // The returned pointer is dropped on purpose: `stale` keeps the old counter while the block at
  // its offset has moved on.
  rep(array_of({Item::Integer(2)}), stale);
  struct Case {
    Item pointer;
    int result;
    int code;
  };
  const Case cases[] = {
      {C(kBlank), 0, 0},   {N(5), -1, 6203},     {C("abcdef"), -1, 6201},
      {C(text), -1, 8301}, {C(stale), -1, 6207},  // its space now holds the new array
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s_.call("V_ARRSTART", {c.pointer}).number(), c.result);
    EXPECT_EQ(error(), c.code);
  }
}

// store_array is called directly here, taking the array from argument 1 of core.frame and both
// reading and writing the pointer. Each attempt therefore starts from a fresh pointer.
TEST_F(Stored, ArrayStoreFailures) {
  Core& core = core_of(s_.store());
  Item array = array_of({C(std::string(3000, 'x'))});
  Frame frame = Frame::Of({array});
  core.frame = &frame;
  // The counter wraps from 255 to 0.
  ValuePointer pointer{0, 255, kPointerBlank};
  ASSERT_TRUE(store_array(core, &pointer));
  EXPECT_EQ(pointer.counter, 0);
  EXPECT_EQ(static_cast<std::uint8_t>(file()[pointer.offset + 4]), 0);

  // No staging memory: nothing is placed.
  std::size_t size = file().size();
  // The next allocation fails, so the store gives up before it touches the file: the pointer
  // encodes as blank and the file keeps its size.
  memory().fail_allocation(1);
  pointer = ValuePointer{0, 5, kPointerBlank};
  EXPECT_FALSE(store_array(core, &pointer));
  EXPECT_EQ(core.st.last_error, 4001);
  EXPECT_EQ(encode_pointer(pointer), kBlank);
  EXPECT_EQ(file().size(), size);

  // A short write is 7101 with a blank pointer.
  files_.arm({.action = FaultFiles::Action::kFill, .keep = 100});
  pointer = ValuePointer{0, 5, kPointerBlank};
  EXPECT_FALSE(store_array(core, &pointer));
  EXPECT_EQ(core.st.last_error, 7101);
  EXPECT_EQ(pointer.offset, 0u);
  EXPECT_EQ(pointer.counter, 0xFF);
  EXPECT_EQ(pointer.state, kPointerInvalid);
  // Staging memory still held after any of the calls above would raise this count.
  EXPECT_EQ(memory().live_blocks(), 1u);
  // The frame is a local of this test, so the core must let go of it before it is destroyed.
  core.frame = nullptr;
}

TEST_F(Stored, AShortWriteOfAStructuredBlockGivesSixBlanksAnd7101) {
  // Without the journal the writes reach the file while V_REP runs.
  s_.call("V_JOURNAL", {Item::Logical(false)});
  std::uint32_t buffer = memory().allocate(5);
  std::string table(58, '\0');
  table[0] = 'S';
  // The table is 54 bytes and one slot: the slot area's size, 4, goes at byte 50 and the address
  // of the item at byte 54.
  store_u16(at(table, 50), 4);
  store_u32(at(table, 54), buffer);
  struct Case {
    const char* name;
    Item value;
    Item letter;
  };
  const Case cases[] = {
      {"array", array_of({C(std::string(3000, 'x'))}), Item()},
      {"addressed record", C(std::string("\xC3\x6B", 2) + std::string(62, '\0')), C("P")},
      {"slot table", C(table), C("F")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files_.cut(FaultFiles::Kind::kWrite, 1, FaultFiles::kHalf);
    Item r = s_.call("V_REP", {c.value, C(kBlank), Item(), c.letter});
    // A disarmed fault proves that the write was reached and cut, so 7101 does not come from an
    // earlier refusal.
    EXPECT_FALSE(files_.armed(FaultFiles::Kind::kWrite));
    // Unlike a refusal, which returns no pointer, a failed write returns a blank one.
    EXPECT_EQ(r.text(), kBlank);
    EXPECT_EQ(error(), 7101);
  }
}

// Builds a record of h bytes, where h must be at least 64: the part beyond 64 is recorded at byte
// 20 (100 gives 36), the buffer's address at 43 and its length at 47. The other bytes hold their
// index plus 100, so a shifted copy shows up.
std::string addressed(std::size_t h, std::uint32_t attached, std::uint16_t a) {
  std::string r(h, '\0');
  for (std::size_t i = 0; i < h; ++i) r[i] = static_cast<char>(i + 100);
  r[0] = '\xC3';
  r[1] = '\x6B';
  store_u16(at(r, 20), static_cast<std::uint16_t>(h - 64));
  store_u32(at(r, 43), attached);
  store_u16(at(r, 47), a);
  return r;
}

TEST_F(Stored, AnAddressedRecordWithoutVariablePartOrBufferHas68Bytes) {
  std::string record = addressed(64, 0, 0);
  std::string p = rep(C(record), kBlank, C("P"));
  ASSERT_EQ(error(), 0);
  std::uint32_t offset = offset_of(p);
  // 0x44 is 68: two 2-byte lengths, here 64 and 0, then the 64 record bytes.
  EXPECT_EQ(file().substr(offset, 4), std::string("\x44\x00\x00\x00", 4));
  EXPECT_EQ(static_cast<std::uint8_t>(file()[offset + 5]), 16);
  EXPECT_EQ(file().substr(offset + 6, 4), std::string("\x40\x00\x00\x00", 4));
  EXPECT_EQ(file().substr(offset + 10, 64), record);
  EXPECT_EQ(file().size(), offset + 6 + 68);
}

// The address inside the record means nothing once stored, so the buffer's bytes are stored behind
// the record, and loading puts them in a newly allocated buffer whose address replaces the old one
// at byte 43.
TEST_F(Stored, AnAddressedRecordTravelsWithItsBuffer) {
  std::uint32_t buffer = memory().allocate(5);
  std::copy_n("hello", 5, memory().resolve(buffer, 5));
  std::uint32_t source = memory().allocate(100);
  std::string record = addressed(100, buffer, 5);
  std::copy(record.begin(), record.end(), memory().resolve(source, 100));
  std::string p = rep(N(source), kBlank, C("P"));  // the record at a numeric address
  ASSERT_EQ(error(), 0);
  EXPECT_EQ(file().substr(offset_of(p), 4), std::string("\x6D\x00\x00\x00", 4));  // 4 + 100 + 5

  std::uint32_t destination = memory().allocate(100);
  s_.call("V_RETRIEVE", {C(p), Item(), N(destination)});
  ASSERT_EQ(error(), 0);
  std::uint8_t* d = memory().resolve(destination, 100);
  std::uint32_t attached = load_u32(d + 43);
  EXPECT_NE(attached, buffer);
  // The last byte of the buffer comes back as zero: "hello" returns as "hell" and a NUL.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(memory().resolve(attached, 5)), 5), std::string("hell\0", 5));
  EXPECT_EQ(d[0], 0xC3);
  EXPECT_EQ(d[30], static_cast<std::uint8_t>(record[30]));
}

// Four slots make 54 + 16 = 70 bytes, with 16 stored at byte 50. A slot of 0 means no item.
std::string slot_table(std::vector<std::uint32_t> slots) {
  std::string r(54 + 4 * slots.size(), '\0');
  r[0] = 'S';
  store_u16(at(r, 50), static_cast<std::uint16_t>(4 * slots.size()));
  r[53] = 2;
  for (std::size_t j = 0; j < slots.size(); ++j) store_u32(at(r, 54 + 4 * j), slots[j]);
  return r;
}

// An item is a two-byte length followed by its bytes. An empty one still occupies two bytes and
// has an address, which keeps it distinct from an empty slot.
std::uint32_t item(Memory& memory, std::string bytes) {
  std::uint32_t address = memory.allocate(bytes.size() + 2);
  std::uint8_t* p = memory.resolve(address, bytes.size() + 2);
  store_u16(p, static_cast<std::uint16_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), p + 2);
  return address;
}

TEST_F(Stored, ASlotTableStoresItsItemsAndComesBackWithNewOnes) {
  std::uint32_t three = item(memory(), "abc");
  std::uint32_t none = item(memory(), "");
  std::string table = slot_table({three, 0, none, 0});
  std::string p = rep(C(table), kBlank, C("F"));
  ASSERT_EQ(error(), 0);
  std::uint32_t offset = offset_of(p);
  // The length 0x43 is 67: 2 + 54 + 11 bytes of items. The counter is copied from the file because
  // a blank pointer starts from a random one.
  EXPECT_EQ(file().substr(offset, 6), std::string("\x43\x00\x00\x00", 4) + file()[offset + 4] + "\x13");
  EXPECT_EQ(file().substr(offset + 6, 2), std::string("\x02\x00", 2));
  EXPECT_EQ(file().substr(offset + 8, 54), table.substr(0, 54));
  // Items are written as slot index, length and bytes: slot 0 with "abc" takes 7 bytes, slot 2
  // with nothing takes 4. Empty slots 1 and 3 are left out, and the slot addresses are not stored.
  EXPECT_EQ(file().substr(offset + 62, 11), std::string("\x00\x00\x03\x00"
                                                        "abc"
                                                        "\x02\x00\x00\x00",
                                                        11));

  Item back = s_.call("V_RETRIEVE", {C(p)});
  ASSERT_EQ(error(), 0);
  ASSERT_EQ(back.text().size(), 70u);
  std::string t = back.text();
  EXPECT_EQ(load_u32(at(t, 58)), 0u);
  EXPECT_EQ(load_u32(at(t, 66)), 0u);
  std::uint32_t first = load_u32(at(t, 54));
  EXPECT_NE(first, three);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(memory().resolve(first, 5)), 5), std::string("\x03\x00"
                                                                                             "abc",
                                                                                             5));
  // The empty item gets a block of its own again, just large enough for its length field.
  EXPECT_EQ(memory().room(load_u32(at(t, 62))), 2u);
}

// Each value is refused before the old block is touched, so the old pointer still reads its text
// and the file does not grow.
TEST_F(Stored, EveryRefusalLeavesTheOldValueReadable) {
  std::string c3_6c = addressed(64, 0, 0);
  c3_6c[1] = '\x6C';
  std::uint32_t small = memory().allocate(60);
  struct Case {
    const char* name;
    Item value;
    const char* letter;
    int code;
  };
  const Case cases[] = {
      {"no signature", C(c3_6c), "P", 6401},
      {"no record at the address", N(0x7FFF0000), "P", 6401},
      {"H beyond the record", C(addressed(64, 0, 0).substr(0, 63)), "P", 6402},
      {"buffer outside memory", C(addressed(64, 0x7FFF0000, 4)), "P", 6402},
      {"slot outside memory", C(slot_table({0x7FFF0000})), "F", 6402},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = rep(C("old value"));
    // Taken after the old value is stored, so growth can only come from the refused replacement.
    std::size_t size = file().size();
    EXPECT_EQ(rep(c.value, p, C(c.letter)), "");
    EXPECT_EQ(error(), c.code);
    EXPECT_EQ(s_.call("V_RETRIEVE", {C(p)}).text(), "old value");
    EXPECT_EQ(file().size(), size);
  }
  // A destination too small for the stored record: nothing is loaded.
  std::string p = rep(C(addressed(64, 0, 0)), kBlank, C("P"));
  // The pattern differs from the record's first byte, 0xC3, so a load that began before checking
  // the room would be noticed.
  std::fill_n(memory().resolve(small, 60), 60, 0x55);
  s_.call("V_RETRIEVE", {C(p), Item(), N(small)});
  EXPECT_EQ(error(), 8402);
  EXPECT_EQ(memory().resolve(small, 60)[0], 0x55);
  std::uint32_t enough = memory().allocate(64);
  s_.call("V_RETRIEVE", {C(p), Item(), N(enough)});
  EXPECT_EQ(error(), 0);
  EXPECT_EQ(memory().resolve(enough, 64)[0], 0xC3);
}

// Each round shifts the values by one, so a pointer's block is replaced by one of another size or
// kind: pointer 5 holds value 5, then 0, then 1.
TEST_F(Stored, StoresAndReplacementsKeepTheFileSound) {
  // Bodies shorter than six bytes, ones that fill free space exactly, and long ones.
  std::vector<Item> values = {
      Item::NewArray(0),      array_of({Item::Integer(1)}),
      array_of({C("")}),      array_of({C(std::string(5000, 'q')), Item::Number(2.5)}),
      C(addressed(64, 0, 0)), C(slot_table({item(memory(), "xyz"), 0})),
  };
  const char* letters[] = {nullptr, nullptr, nullptr, nullptr, "P", "F"};
  std::vector<std::string> pointers(values.size(), kBlank);
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      std::size_t v = (i + round) % values.size();
      Item letter = letters[v] == nullptr ? Item() : C(letters[v]);
      pointers[i] = rep(values[v], pointers[i], letter);
      ASSERT_EQ(error(), 0) << "round " << round << " value " << v;
    }
  }
  // The verifier is given a view of these bytes, so the copy needs a name that outlives the call.
  const std::string now = file();
  tools::Report report = tools::verify_dbv({reinterpret_cast<const std::uint8_t*>(now.data()), now.size()});
  for (const auto& f : report.findings) ADD_FAILURE() << f.offset << ": " << f.sentence;
  // Six pointers must leave six value blocks; a replaced block that was not released would be
  // counted as well.
  EXPECT_EQ(report.value_blocks, values.size());
}

}  // namespace
}  // namespace dbv::store
