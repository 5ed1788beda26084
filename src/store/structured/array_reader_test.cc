// V_LOADARR over ElementRecords placed in a file by hand.
#include <gtest/gtest.h>

#include <random>

#include "store/store_access.h"
#include "testing/fault_files.h"
#include "testing/memory_files.h"
#include "testing/temp_store.h"

namespace dbv::store {
namespace {

using dbv::testing::C;

std::string describe(const Item& item) {
  switch (item.type()) {
    case ItemType::kNil: return "NIL";
    case ItemType::kCharacter: return "C:" + item.text();
    case ItemType::kNumeric:
      return (item.integer_form() ? "I:" : "N" + std::to_string(item.decimals()) + ":") + std::to_string(item.number());
    case ItemType::kLogical: return item.logical() ? "L:T" : "L:F";
    case ItemType::kDate: return "D:" + item.date();
    case ItemType::kArray: return "A";
  }
  return "?";
}

std::string bytes_of(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

std::string string_record(std::size_t length, char fill = 's') {
  return bytes_of({7, static_cast<int>(length & 0xFF), static_cast<int>(length >> 8)}) + std::string(length, fill);
}

class LoadArr : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.call("V_USE", {C("T")});
    ASSERT_EQ(s_.last_error(), 0);
    handle_ = core_of(s_.store()).current().handle();
  }
  // Appends the records to the file and positions the file at them.
  std::uint32_t place(const std::string& records) {
    dbv::testing::MemoryFiles::Bytes& file = memory_.bytes("T.DBV");
    auto at = static_cast<std::uint32_t>(file.size());
    file.insert(file.end(), records.begin(), records.end());
    std::uint32_t position = 0;
    files_.seek(handle_, at, dos::kFromStart, &position);
    return at;
  }
  // An array of n elements, each "keep", filled by V_LOADARR through a reference.
  Item load(std::size_t n, bool by_reference = true) {
    Item array = Item::NewArray(n);
    for (auto& e : *array.array()) e = C("keep");
    Frame frame = by_reference ? Frame({Argument{Item(), &array}}) : Frame::Of({array});
    s_.call("V_LOADARR", frame);
    return array;
  }
  std::size_t position() const { return memory_.position_of(handle_); }
  int reads_so_far() const { return files_.counts().read; }

  dbv::testing::MemoryFiles memory_;
  dbv::testing::FaultFiles files_{memory_};
  dbv::testing::TempStore s_{&files_};
  int handle_ = 0;
};

TEST_F(LoadArr, DecodesEveryCode) {
  struct Case {
    std::string record;
    const char* value;
  };
  const Case cases[] = {
      {bytes_of({1, 0xFF}), "I:255.000000"},
      {bytes_of({2, 0xFF}), "I:-1.000000"},
      {bytes_of({2, 0x7F}), "I:127.000000"},
      {bytes_of({4, 0xFF, 0xFF}), "I:65535.000000"},
      {bytes_of({3, 0xFF, 0xFF}), "I:-1.000000"},
      {bytes_of({5, 0x00, 0x00, 0x00, 0x80}), "I:-2147483648.000000"},
      {bytes_of({8, 0x00, 0x00, 0xC0, 0x3F}), "N2:1.500000"},
      {bytes_of({9, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), "N2:1.500000"},
      {string_record(3, 'x'), "C:xxx"},
      {string_record(0), "C:"},
      {"\x0A"
       "20240229",
       "D:20240229"},
      {"\x0A        ", "D:        "},
      {"\x0A"
       "20230229",
       "D:        "},
      {bytes_of({11, 1}), "L:T"},
      {bytes_of({11, 0}), "L:F"},
      {bytes_of({0}), "C:keep"},
      {bytes_of({6}), "C:keep"},
      {bytes_of({12}), "C:keep"},
  };
  std::string records;
  for (const Case& c : cases) records += c.record;
  std::uint32_t start = place(records + bytes_of({1, 99}));
  s_.call("V_LASTERR", {dbv::testing::N(1234)});
  Item array = load(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(describe((*array.array())[i]), cases[i].value) << "element " << i + 1;
  }
  EXPECT_EQ(position(), start + records.size());
  EXPECT_EQ(s_.last_error(), 1234);          // not cleared on entry
  EXPECT_EQ(s_.memory().live_blocks(), 1u);  // only the tables: the read buffer is gone
}

TEST_F(LoadArr, ALongStringGrowsTheWindow) {
  // 1050 two-byte records behind a 2500-byte string lie in one window of 2500
  // bytes, but would need two of 2000.
  std::string records = string_record(2500);
  for (int i = 0; i < 1050; ++i) records += bytes_of({1, i % 200});
  std::uint32_t start = place(records);
  int reads = reads_so_far();
  Item array = load(1051);
  EXPECT_EQ((*array.array())[0].text(), std::string(2500, 's'));
  EXPECT_EQ((*array.array())[1050].number(), 1049 % 200);
  EXPECT_EQ(reads_so_far() - reads, 3);  // the first window, the string, the window behind it
  EXPECT_EQ(position(), start + records.size());
}

TEST_F(LoadArr, TheWindowMovesForAStringThatReachesItsLast12Bytes) {
  // The string's length field is at buffer offset 1: L = 2000 - 1 - 12 moves
  // the window, one byte less is taken from it.
  struct Case {
    std::size_t length;
    int reads;
  };
  for (Case c : {Case{1987, 3}, Case{1986, 2}}) {
    SCOPED_TRACE(c.length);
    std::string records = string_record(c.length) + bytes_of({11, 1});
    std::uint32_t start = place(records);
    int reads = reads_so_far();
    Item array = load(2);
    EXPECT_EQ((*array.array())[0].text(), std::string(c.length, 's'));
    EXPECT_TRUE((*array.array())[1].logical());
    EXPECT_EQ(reads_so_far() - reads, c.reads);
    EXPECT_EQ(position(), start + records.size());
  }
}

TEST_F(LoadArr, StopsAfterTheCallersLengthAndContinuesThere) {
  std::uint32_t start = place(bytes_of({1, 1, 1, 2, 1, 3}));
  Item first = load(2);
  EXPECT_EQ(describe((*first.array())[1]), "I:2.000000");
  EXPECT_EQ(position(), start + 4u);
  Item rest = load(1);
  EXPECT_EQ(describe((*rest.array())[0]), "I:3.000000");
}

TEST_F(LoadArr, BytesPastTheEndOfTheFileDecodeAsNothing) {
  // 995 records fill the first window to 1990 bytes; the window behind them
  // is past the end of the file and must not show the old window's bytes.
  std::string records;
  for (int i = 0; i < 995; ++i) records += bytes_of({1, 7});
  place(records);
  Item array = load(996);
  EXPECT_EQ(describe((*array.array())[994]), "I:7.000000");
  EXPECT_EQ(describe((*array.array())[995]), "C:keep");
}

TEST_F(LoadArr, NoMemoryForALongStringStopsAtIt) {
  std::uint32_t start = place(bytes_of({1, 5}) + string_record(2500) + bytes_of({1, 6}));
  s_.memory().fail_allocation(2);  // the window is obtained, the larger buffer is not
  Item array = load(3);
  EXPECT_EQ(s_.last_error(), 4001);
  EXPECT_EQ(describe((*array.array())[0]), "I:5.000000");
  EXPECT_EQ(describe((*array.array())[1]), "C:keep");
  EXPECT_EQ(describe((*array.array())[2]), "C:keep");
  EXPECT_EQ(position(), start + 2u);
  EXPECT_EQ(s_.memory().live_blocks(), 1u);
}

TEST_F(LoadArr, DoesNothingWithoutAnArrayOrAFile) {
  std::uint32_t start = place(bytes_of({1, 5, 1, 6}));
  Frame number({Argument{Item(), nullptr}});
  s_.call("V_LOADARR", number);
  EXPECT_EQ(position(), start);
  // Passed by value the records are consumed, but nothing is assigned.
  Item array = load(1, false);
  EXPECT_EQ(describe((*array.array())[0]), "C:keep");
  EXPECT_EQ(position(), start + 2u);
  s_.call("V_CLOSEALL");
  array = load(1);
  EXPECT_EQ(describe((*array.array())[0]), "C:keep");
  EXPECT_EQ(s_.last_error(), 0);
}

TEST_F(LoadArr, AnyBytesDecodeWithinTheirWindow) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    std::string bytes(500 + random() % 5000, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 13);  // mostly valid codes
    std::uint32_t start = place(bytes);
    Item array = load(1 + random() % 300);
    EXPECT_GE(position(), start);
    EXPECT_EQ(s_.memory().live_blocks(), 1u);
  }
}

}  // namespace
}  // namespace dbv::store
