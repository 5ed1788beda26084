// The structured records' checks and loaders over host memory addresses.
#include <gtest/gtest.h>

#include <random>

#include "store/state/bytes.h"
#include "store/store_access.h"
#include "store/structured/structured.h"
#include "testing/memory_files.h"
#include "testing/temp_store.h"

namespace dbv::store {
namespace {

using dbv::testing::C;

// Lets the store_ and load_ helpers work on a string's own bytes. The pointer holds only until the
// string is resized, and the index is not checked.
std::uint8_t* at(std::string& s, std::size_t i) { return reinterpret_cast<std::uint8_t*>(s.data()) + i; }

// An AddressedRecord of h >= 64 bytes whose unnamed bytes count up.
std::string addressed(std::size_t h, std::uint32_t attached, std::uint16_t a) {
  std::string r(h, '\0');
  // Neighbouring bytes differ, and the pattern repeats only after 256 bytes, so a byte copied to
  // the wrong place shows up.
  for (std::size_t i = 0; i < h; ++i) r[i] = static_cast<char>(i * 7 + 1);
  r[0] = '\xC3';
  r[1] = '\x6B';
  // The length is stored as the excess over the fixed 64 bytes: h = 100 stores 36. An h below 64
  // would wrap around.
  store_u16(at(r, 20), static_cast<std::uint16_t>(h - 64));
  store_u32(at(r, 43), attached);
  store_u16(at(r, 47), a);
  return r;
}

// A SlotTable header with T and slot_shift, followed by `slots` slot addresses.
std::string slot_table(std::uint16_t t, std::uint8_t shift, std::vector<std::uint32_t> slots) {
  // T is not derived from the number of slots, so a test can make the two disagree or, with no
  // slots, get the 54-byte header alone.
  std::string r(54 + 4 * slots.size(), '\0');
  r[0] = 'S';
  for (std::size_t i = 1; i < 50; ++i) r[i] = static_cast<char>(i);
  store_u16(at(r, 50), t);
  r[52] = 'z';
  r[53] = static_cast<char>(shift);
  for (std::size_t j = 0; j < slots.size(); ++j) store_u32(at(r, 54 + 4 * j), slots[j]);
  return r;
}

// Lays out an item as a two-byte length and its bytes: "abc" takes a block of 5. By default the
// block is exactly that long, so a length raised by one already points past it. The block is not
// released here.
std::uint32_t item(Memory& memory, std::string bytes, std::size_t block_size = 0) {
  std::size_t size = std::max(block_size, bytes.size() + 2);
  std::uint32_t address = memory.allocate(size);
  std::uint8_t* p = memory.resolve(address, size);
  store_u16(p, static_cast<std::uint16_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), p + 2);
  return address;
}

// Keeps the store's files in memory so that block() can append raw, even damaged, blocks to the
// file, which the loaders then read by offset.
class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    // Opens the area whose file block() extends; the loaders are given an offset but no file.
    s_.call("V_USE", {C("T")});
    ASSERT_EQ(s_.last_error(), 0);
  }
  Core& core() { return core_of(s_.store()); }
  Memory& memory() { return s_.memory(); }
  // Appends a block of the type with this body; the body's offset.
  std::int32_t block(std::uint8_t type, const std::string& body, std::int32_t length = -1) {
    dbv::testing::MemoryFiles::Bytes& file = files_.bytes("T.DBV");
    std::string prefix(6, '\0');
    // A length of 0 or more replaces the body's real size, which lets a test write a prefix that
    // disagrees with the bytes behind it.
    store_i32(at(prefix, 0), length < 0 ? static_cast<std::int32_t>(body.size()) : length);
    prefix[4] = 1;
    prefix[5] = static_cast<char>(type);
    const std::string block = prefix + body;
    file.insert(file.end(), block.begin(), block.end());
    // The offset is that of the body, 6 bytes past the start of the block: appended to a file of
    // 100 bytes, it is 106.
    return static_cast<std::int32_t>(file.size() - body.size());
  }

  dbv::testing::MemoryFiles files_;
  // Must follow files_, whose address it takes; it is also destroyed first, while the files still
  // exist.
  dbv::testing::TempStore s_{&files_};
};

TEST_F(Records, AddressedRecordCheck) {
  // With a block of exactly 5 bytes, a buffer of 5 passes, while 6 bytes from its start or 5 from
  // its second byte run one past the end.
  std::uint32_t five = memory().allocate(5);
  struct Case {
    const char* name;
    std::string record;
    int code;
  };
  std::string c3_6c = addressed(64, 0, 0);
  c3_6c[1] = '\x6C';
  // The record states 64 + 16 = 80 bytes but only 79 are handed over.
  std::string v_too_long = addressed(80, 0, 0).substr(0, 79);
  const Case cases[] = {
      {"V = 0, A = 0", addressed(64, 0, 0), 0},
      {"V = 36", addressed(100, 0, 0), 0},
      {"C3 6C", c3_6c, 6401},
      {"one byte", "\xC3", 6401},
      {"fixed part cut", addressed(64, 0, 0).substr(0, 63), 6402},
      {"H beyond the value", v_too_long, 6402},
      {"attached buffer whole", addressed(64, five, 5), 0},
      {"A = 0 ignores the address", addressed(64, 0xDEAD0000, 0), 0},
      {"attached address 0", addressed(64, 0, 5), 6402},
      {"attached buffer past its block", addressed(64, five, 6), 6402},
      {"attached buffer from inside its block", addressed(64, five + 1, 5), 6402},
      {"attached address of no block", addressed(64, 0x7FFF0000, 1), 6402},
  };
  for (const Case& c : cases) {
    // The cast is needed only because at() takes a mutable string; RecordBytes holds a pointer to
    // const.
    EXPECT_EQ(check_addressed_record(core(), RecordBytes{at(const_cast<std::string&>(c.record), 0), c.record.size()}),
              c.code)
        << c.name;
  }
  // A null record is reported like a wrong signature, 6401, and not as a record that is too short.
  EXPECT_EQ(check_addressed_record(core(), RecordBytes{}), 6401);
}

TEST_F(Records, SlotTableCheck) {
  std::uint32_t three = item(memory(), "abc");
  std::uint32_t empty = item(memory(), "");
  std::uint32_t cut = item(memory(), "abcdef");
  // The block holds 2 + 6 = 8 bytes, while a length of 7 would need 9.
  store_u16(memory().resolve(cut, 2), 7);  // claims one byte more than its block holds
  struct Case {
    const char* name;
    std::string table;
    int code;
  };
  // T = 16 has room for 16 / 4 = 4 slots. The number expected to be scanned is 16 shifted right by
  // the slot shift, held to those 4: shift 2 gives 4, shift 3 gives 2, shift 16 gives 0, and shift
  // 0 gives 16, cut to 4. An unusable address behind that number must not cause a refusal, but one
  // within it must.
  const Case cases[] = {
      {"four slots", slot_table(16, 2, {three, 0, empty, 0}), 0},
      // Only T / 4 slots are ever scanned, whatever slot_shift says.
      {"shift 0 scans T / 4 slots", slot_table(16, 0, {three, 0, empty, 0, 0xBAD00000}), 0},
      {"shift 3 scans 2 slots", slot_table(16, 3, {three, 0, 0xBAD00000, 0}), 0},
      {"shift 16 scans none", slot_table(16, 16, {0xBAD00000, 0, 0, 0}), 0},
      {"header cut", slot_table(0, 0, {}).substr(0, 53), 6402},
      {"slots beyond the value", slot_table(16, 2, {three, 0, 0}), 6402},
      {"slot of no block", slot_table(16, 2, {0, 0xBAD00000, 0, 0}), 6402},
      {"item past its block", slot_table(16, 2, {cut, 0, 0, 0}), 6402},
  };
  for (const Case& c : cases) EXPECT_EQ(check_slot_table(core(), c.table), c.code) << c.name;
}

TEST_F(Records, AddressedRecordLoadKeepsTheDestinationsOwnBytes) {
  // The attached address in the stored record is stale by design; the load has to put a new one in
  // its place.
  std::string stored = addressed(70, 0x12340000, 5);
  stored[2] = '\xFF';
  // The body starts with H = 0x46 = 70 and A = 5, two bytes each, followed by the record and the
  // attached bytes. The explicit 4 keeps the zero bytes of the literal.
  std::string body = std::string("\x46\x00\x05\x00", 4) + stored + "abcde";
  std::int32_t offset = block(16, body);
  std::uint32_t destination = memory().allocate(80);
  std::uint8_t* d = memory().resolve(destination, 80);
  // These values differ from the stored ones at every position expected to be kept, so a kept byte
  // cannot be mistaken for a copied one.
  for (int i = 0; i < 80; ++i) d[i] = static_cast<std::uint8_t>(0xA0 + i % 16);
  std::string before(reinterpret_cast<char*>(d), 80);
  // Counted after the destination is allocated, so that only what the load itself allocates makes
  // a difference.
  std::size_t blocks = memory().live_blocks();

  load_addressed_record(core(), offset, destination);
  EXPECT_EQ(s_.last_error(), 0);
  for (std::size_t i = 0; i < 70; ++i) {
    // Bytes 6 to 13 and 24 to 25 belong to the destination and must survive the load.
    bool kept = (i >= 6 && i <= 13) || i == 24 || i == 25;
    if (kept) {
      EXPECT_EQ(d[i], static_cast<std::uint8_t>(before[i])) << i;
    } else if (i == 2) {
      // The stored 0xFF comes back with bit 0x20 cleared.
      EXPECT_EQ(d[i], 0xDF);
    } else if (i < 43 || i > 46) {
      // Bytes 43 to 46 are left out because they hold the new buffer's address, which is checked
      // separately below.
      EXPECT_EQ(d[i], static_cast<std::uint8_t>(stored[i])) << i;
    }
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d) + 70, 10), before.substr(70));
  std::uint32_t attached = load_u32(d + 43);
  ASSERT_NE(memory().resolve(attached, 5), nullptr);
  EXPECT_EQ(memory().room(attached), 5u);
  // The fifth byte comes back as zero although an "e" was stored: the loaded buffer ends in a
  // terminator within its 5 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(memory().resolve(attached, 5)), 5), std::string("abcd\0", 5));
  EXPECT_EQ(memory().live_blocks(), blocks + 1);  // the caller's from now on
}

TEST_F(Records, AddressedRecordLoadRefusals) {
  std::string fits = std::string("\x40\x00\x00\x00", 4) + addressed(64, 0x11110000, 0);
  std::string with_buffer = std::string("\x40\x00\x03\x00", 4) + addressed(64, 0, 3) + "xyz";
  struct Case {
    const char* name;
    std::string body;
    std::int32_t length;  // the prefix's, -1 for the body's
    std::size_t destination;
    int code;
  };
  // The full bodies are 4 + 64 = 68 and 4 + 64 + 3 = 71 bytes. Prefix lengths of 60 and 70
  // therefore cut the record in one case and the last attached byte in the other, though the file
  // holds them whole.
  const Case cases[] = {
      {"A = 0 sets no buffer", fits, -1, 64, 0},
      {"destination shorter than H", fits, -1, 63, 8402},
      {"H beyond its block", fits, 60, 64, 8402},
      {"buffer beyond its block", with_buffer, 70, 64, 8402},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t offset = block(16, c.body, c.length);
    std::uint32_t destination = memory().allocate(c.destination);
    std::uint8_t* d = memory().resolve(destination, c.destination);
    std::fill(d, d + c.destination, 0x55);
    std::size_t blocks = memory().live_blocks();
    // Resets the error, so that an 8402 from the case before cannot pass for this one's.
    s_.call("V_LASTERR", {dbv::testing::N(0)});
    load_addressed_record(core(), offset, destination);
    EXPECT_EQ(s_.last_error(), c.code);
    EXPECT_EQ(memory().live_blocks(), blocks);
    if (c.code == 0) {
      // The stored address 0x11110000 must not reach the destination when there is no buffer
      // behind it.
      EXPECT_EQ(load_u32(d + 43), 0u);
    } else {
      // A refused load must leave the whole destination as it was, not partly filled.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(d), c.destination), std::string(c.destination, 0x55));
    }
  }
}

TEST_F(Records, SlotTableLoadRebuildsTheTable) {
  std::string header = slot_table(16, 2, {});
  // The body is the item count 2, the header, and then for each item its slot index, its length
  // and its bytes: slot 0 with "abc" and slot 2 with nothing. That is 2 + 54 + 7 + 4 = 67 bytes.
  std::string body = std::string("\x02\x00", 2) + header + std::string("\x00\x00\x03\x00", 4) + "abc" +
                     std::string("\x02\x00\x00\x00", 4);
  ASSERT_EQ(body.size(), 67u);
  std::int32_t offset = block(19, body);
  std::size_t blocks = memory().live_blocks();
  std::string table = load_slot_table(core(), offset);
  EXPECT_EQ(s_.last_error(), 0);
  ASSERT_EQ(table.size(), 70u);
  EXPECT_EQ(table.substr(0, 54), header);
  // Slot j lies at 54 + 4 * j, so 58 and 66 are slots 1 and 3, which no item names; they must read
  // as 0.
  EXPECT_EQ(load_u32(at(table, 58)), 0u);
  EXPECT_EQ(load_u32(at(table, 66)), 0u);
  std::uint32_t first = load_u32(at(table, 54));
  std::uint32_t third = load_u32(at(table, 62));
  EXPECT_EQ(memory().room(first), 5u);
  // The literal is split because the letters of "abc" are hex digits and would otherwise become
  // part of the \x00 escape.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(memory().resolve(first, 5)), 5), std::string("\x03\x00"
                                                                                             "abc",
                                                                                             5));
  // An empty item still gets a block of its own, holding just the length 0, and so differs from a
  // slot without an item.
  EXPECT_EQ(memory().room(third), 2u);
  EXPECT_EQ(load_u16(memory().resolve(third, 2)), 0u);
  EXPECT_EQ(memory().live_blocks(), blocks + 2);
}

TEST_F(Records, SlotTableLoadLoadsNothingForASlotBeyondTheTable) {
  // With T = 16 the slots are 0 to 3, so index 4 is the first one refused. Its two bytes must
  // still be passed over for the next item, slot 3, to be found.
  std::string body = std::string("\x02\x00", 2) + slot_table(16, 2, {}) + std::string("\x04\x00\x02\x00", 4) + "no" +
                     std::string("\x03\x00\x01\x00", 4) + "y";
  std::int32_t offset = block(19, body);
  std::size_t blocks = memory().live_blocks();
  std::string table = load_slot_table(core(), offset);
  EXPECT_EQ(s_.last_error(), 8402);
  ASSERT_EQ(table.size(), 70u);
  std::uint32_t last = load_u32(at(table, 66));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(memory().resolve(last, 3)), 3), std::string("\x01\x00y", 3));
  // Only the item for slot 3 takes memory; the refused one must leave no block behind.
  EXPECT_EQ(memory().live_blocks(), blocks + 1);
}

TEST_F(Records, SlotTableLoadStopsAtTheEndOfItsBlock) {
  // M says 3, the block holds one item.
  std::string body = std::string("\x03\x00", 2) + slot_table(16, 2, {}) + std::string("\x01\x00\x01\x00", 4) + "q";
  std::int32_t offset = block(19, body);
  // Read as items, those zeros would mean slot 0 with length 0, so reading too far would show as a
  // nonzero slot 0 below.
  block(3, std::string(100, '\0'));  // a neighbour whose zeros would read as items
  std::size_t blocks = memory().live_blocks();
  std::string table = load_slot_table(core(), offset);
  EXPECT_EQ(s_.last_error(), 8402);
  EXPECT_NE(load_u32(at(table, 58)), 0u);
  EXPECT_EQ(load_u32(at(table, 54)), 0u);
  EXPECT_EQ(memory().live_blocks(), blocks + 1);
}

TEST_F(Records, DamagedBodiesNeverReachBeyondTheirMemory) {
  // The fixed seed makes every run use the same bodies, so a failure can be repeated.
  std::mt19937 random(11);
  std::uint32_t destination = memory().allocate(200);
  for (int round = 0; round < 200; ++round) {
    std::string body(random() % 400, '\0');
    // About three quarters of the bytes are 0, 1 or 2. That keeps many counts and lengths small
    // enough to get past the first checks and reach the code behind them.
    for (char& c : body) c = static_cast<char>(random() % 4 == 0 ? random() : random() % 3);
    // In every third round the prefix states a length of 0 to 499 unrelated to the body, which may
    // run past the end of the file.
    std::int32_t length = round % 3 == 0 ? static_cast<std::int32_t>(random() % 500) : -1;
    // Types 16 and 19 alternate, but both loaders run on each block, so each also meets bodies of
    // the other kind.
    std::int32_t offset = block(round % 2 == 0 ? 16 : 19, body, length);
    load_addressed_record(core(), offset, destination);
    std::string table = load_slot_table(core(), offset);
    EXPECT_LE(table.size(), kMaxStringLength);
  }
}

}  // namespace
}  // namespace dbv::store
