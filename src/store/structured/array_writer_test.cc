/*
 * Runs arrays through array_body_size and write_array_body against files in memory, then compares
 * the bytes that arrive and the write calls they took. LoggedFiles stacks a logging,
 * fault-injecting layer on a memory file, so a test can read both the content and the sequence of
 * writes. In each test the size is computed first, since it goes into the block prefix and into
 * the body writer, and set_prefix comes before the body because the first flush carries the
 * prefix. The tests cover record encoding, the splitting into runs, and a write that comes up
 * short.
 */
#include "store/structured/array_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "store/structured/element_record.h"
#include "testing/fault_files.h"
#include "testing/memory_files.h"

namespace dbv::store {
namespace {

// Iterates as unsigned char: a byte from 0x80 up would otherwise be negative where char is signed,
// and the shifted value would index before the digits.
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Builds the expected record independently of the writer: code 7, the length low byte first, then
// cycling letters. Length 1993 is 0x07C9, so the record starts 07 C9 07. The three header bytes
// are what callers drop with substr(3) to get the text alone.
std::string string_record(std::size_t length) {
  std::string record = "\x07";
  record += static_cast<char>(length & 0xFF);
  record += static_cast<char>(length >> 8);
  for (std::size_t i = 0; i < length; ++i) record += static_cast<char>('a' + i % 26);
  return record;
}

using testing::FaultFiles;
using testing::MemoryFiles;

struct Write {
  std::uint32_t offset;
  std::uint32_t count;
};

// File services in memory that log every write.
struct LoggedFiles {
  // Logging starts at construction, before a test can write, because writes() is derived from this
  // log.
  LoggedFiles() { files.keep_power_log(true); }
  std::string bytes(std::string_view path) {
    const MemoryFiles::Bytes& b = memory.bytes(path);
    return std::string(b.begin(), b.end());
  }
  std::vector<Write> writes() const {
    std::vector<Write> out;
    // Other kinds of event are passed over, so the counts the tests compare are those of writes
    // alone.
    for (const testing::PowerEvent& e : files.power_log()) {
      if (e.type == testing::PowerEvent::Type::kWrite)
        out.push_back({e.offset, static_cast<std::uint32_t>(e.bytes.size())});
    }
    return out;
  }
  MemoryFiles memory;
  // Declared after memory because it is built on a reference to it, and members are constructed in
  // declaration order.
  FaultFiles files{memory};
};

// The block of a one-element array written at offset 0: its bytes and the
// write calls it took.
struct Written {
  std::string block;
  std::vector<Write> writes;
  std::uint32_t size = 0;
  bool ok = false;
};

// Writes at offset 0 of a new file, so the block is at the end and a short body gets its filler.
// The counter 9 and type 7 set here are the last two prefix bytes the caller expects.
Written write_one(const Item& element) {
  LoggedFiles logged;
  int handle = 0;
  EXPECT_EQ(logged.files.create("A.DBV", &handle), dos::kOk);
  Item array = Item::NewArray(1);
  (*array.array())[0] = element;
  Frame frame = Frame::Of({array});
  std::vector<std::uint8_t> staging(kStagingSize);
  Written w;
  w.size = array_body_size(frame, 1, 1);
  RunWriter out(logged.files, static_cast<std::int16_t>(handle), 0, staging.data(), staging.size());
  out.set_prefix(BlockPrefix{static_cast<std::int32_t>(w.size), 9, 7});
  w.ok = write_array_body(out, frame, 1, 1, w.size, true);
  w.block = logged.bytes("A.DBV");
  w.writes = logged.writes();
  return w;
}

struct BodyCase {
  const char* name;
  Item element;
  std::string record;  // the ElementRecord, as bytes
  std::size_t writes;  // write calls for the whole block
};

// Takes a list instead of a literal so that zero bytes are kept; a string built from a plain
// literal would end at the first one.
std::string bytes_of(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// Each boundary value sits next to its neighbour across a change of code: 255 fits one unsigned
// byte (code 1) while 256 takes two (code 4), and -128 fits one signed byte (code 2) while -129
// takes two (code 3). Integers outside the signed 32-bit range become eight-byte doubles (code 9).
TEST(ArrayBody, RecordsOfEveryKind) {
  Item nested = Item::NewArray(2);
  const BodyCase cases[] = {
      {"true", Item::Logical(true), bytes_of({0x0B, 0x01}), 1},
      {"false", Item::Logical(false), bytes_of({0x0B, 0x00}), 1},
      {"0", Item::Integer(0), bytes_of({0x01, 0x00}), 1},
      {"-0.0", Item::Number(-0.0), bytes_of({0x01, 0x00}), 1},
      {"1.0 float", Item::Number(1.0, 2), bytes_of({0x01, 0x01}), 1},
      {"255", Item::Integer(255), bytes_of({0x01, 0xFF}), 1},
      {"256", Item::Integer(256), bytes_of({0x04, 0x00, 0x01}), 1},
      {"-1", Item::Integer(-1), bytes_of({0x02, 0xFF}), 1},
      {"-128", Item::Integer(-128), bytes_of({0x02, 0x80}), 1},
      {"-129", Item::Integer(-129), bytes_of({0x03, 0x7F, 0xFF}), 1},
      {"-32768", Item::Integer(-32768), bytes_of({0x03, 0x00, 0x80}), 1},
      {"65535", Item::Integer(65535), bytes_of({0x04, 0xFF, 0xFF}), 1},
      {"65536", Item::Integer(65536), bytes_of({0x05, 0x00, 0x00, 0x01, 0x00}), 1},
      {"-32769", Item::Integer(-32769), bytes_of({0x05, 0xFF, 0x7F, 0xFF, 0xFF}), 1},
      {"2147483647", Item::Integer(2147483647), bytes_of({0x05, 0xFF, 0xFF, 0xFF, 0x7F}), 1},
      {"-2147483648", Item::Integer(-2147483648LL), bytes_of({0x05, 0x00, 0x00, 0x00, 0x80}), 1},
      {"2147483648", Item::Integer(2147483648LL), bytes_of({0x09, 0, 0, 0, 0, 0, 0, 0xE0, 0x41}), 1},
      {"-2147483649", Item::Integer(-2147483649LL), bytes_of({0x09, 0, 0, 0x20, 0, 0, 0, 0xE0, 0xC1}), 1},
      {"4294967296", Item::Number(4294967296.0), bytes_of({0x09, 0, 0, 0, 0, 0, 0, 0xF0, 0x41}), 1},
      {"1.5", Item::Number(1.5), bytes_of({0x09, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), 1},
      {"-0.5", Item::Number(-0.5), bytes_of({0x09, 0, 0, 0, 0, 0, 0, 0xE0, 0xBF}), 1},
      {"infinity", Item::Number(std::numeric_limits<double>::infinity()),
       bytes_of({0x09, 0, 0, 0, 0, 0, 0, 0xF0, 0x7F}), 1},
      {"NaN", Item::Number(std::numeric_limits<double>::quiet_NaN()), bytes_of({0x09, 0, 0, 0, 0, 0, 0, 0xF8, 0x7F}),
       1},
      {"date", Item::Date("20240229"),
       "\x0A"
       "20240229",
       1},
      {"empty date", Item::EmptyDate(), "\x0A        ", 1},
      {"nested array", nested, bytes_of({0x00}), 1},
      {"NIL", Item(), bytes_of({0x00}), 1},
      {"empty string", Item::Character(""), bytes_of({0x07, 0x00, 0x00}), 1},
      {"memo", Item::Character("ab", true), bytes_of({0x07, 0x02, 0x00, 'a', 'b'}), 1},
      // Count and string header take 5 of the 2000 bytes: L + 2 = 1995 just fits.
      {"string that just fits", Item::Character(string_record(1993).substr(3)), string_record(1993), 1},
      {"string that just does not fit", Item::Character(string_record(1994).substr(3)), string_record(1994), 2},
      {"40000-byte string", Item::Character(string_record(40000).substr(3)), string_record(40000), 2},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Written w = write_one(c.element);
    ASSERT_TRUE(w.ok);
    // The element count 1 comes first, as two bytes with the low one in front.
    std::string body = bytes_of({0x01, 0x00}) + c.record;
    EXPECT_EQ(w.size, body.size());
    // A body shorter than 6 bytes is followed by filler up to the 6 its block occupies.
    std::size_t block_size = 6 + std::max<std::size_t>(body.size(), 6);
    ASSERT_EQ(w.block.size(), block_size);
    // The prefix carries the body size without filler: for NIL it says 3 although 6 bytes follow.
    // The fourth byte can be a fixed 0 since the largest body here is 2 + 40003 = 40005 bytes.
    EXPECT_EQ(hex(w.block.substr(0, 6)),
              hex(bytes_of({static_cast<int>(body.size() & 0xFF), static_cast<int>((body.size() >> 8) & 0xFF),
                            static_cast<int>(body.size() >> 16), 0, 9, 7})));
    EXPECT_EQ(hex(w.block.substr(6, body.size())), hex(body));
    EXPECT_EQ(w.writes.size(), c.writes);
    // The first of two writes is the prefix, the count and the string header, 6 + 2 + 3 = 11
    // bytes.
    if (c.writes == 2) {
      // The string went straight from its own memory: the second write is all of it.
      EXPECT_EQ(w.writes[1].count, c.record.size() - 3);
    }
  }
}

TEST(ArrayBody, StagingIsFlushedPastTheMarkAndNoRecordIsSplit) {
  // 1000 records of 9 bytes: runs end once more than 1980 bytes are staged.
  LoggedFiles logged;
  int handle = 0;
  ASSERT_EQ(logged.files.create("A.DBV", &handle), dos::kOk);
  Item array = Item::NewArray(1000);
  for (auto& e : *array.array()) e = Item::Number(0.25);
  Frame frame = Frame::Of({array});
  std::vector<std::uint8_t> staging(kStagingSize);
  std::uint32_t size = array_body_size(frame, 1, 1000);
  ASSERT_EQ(size, 2u + 9000u);
  // Starting at 100 shows that positions count from the block's offset and not from the start of
  // the file.
  RunWriter out(logged.files, static_cast<std::int16_t>(handle), 100, staging.data(), staging.size());
  out.set_prefix(BlockPrefix{static_cast<std::int32_t>(size), 1, 7});
  ASSERT_TRUE(write_array_body(out, frame, 1, 1000, size, true));
  ASSERT_EQ(logged.bytes("A.DBV").size(), 100u + 6 + size);
  std::uint32_t next = 100;
  // Each run must begin where the one before ended, which rules out gaps and overlaps.
  for (const auto& w : logged.writes()) {
    EXPECT_EQ(w.offset, next);
    EXPECT_LE(w.count, 6 + kStagingSize);
    next += w.count;
  }
  EXPECT_EQ(logged.writes().front().count, 6u + 2 + 220 * 9);  // 1982 bytes staged
  // The first run takes 220 records because the count is staged with them. Later runs take 221, as
  // 220 * 9 = 1980 does not yet exceed the mark. That makes 220 + 3 * 221 = 883 records in four
  // runs, and the last 117 go out in the final flush.
  EXPECT_EQ(logged.writes().size(), 5u);
}

TEST(ArrayBody, AShortWriteStopsTheBlock) {
  LoggedFiles logged;
  int handle = 0;
  ASSERT_EQ(logged.files.create("A.DBV", &handle), dos::kOk);
  // The 3000-byte string does not fit the staging room, so the 11 bytes staged before it are
  // flushed first. Keeping 10 of them leaves that write one byte short.
  logged.files.arm({.action = FaultFiles::Action::kFill, .keep = 10});
  Item array = Item::NewArray(2);
  (*array.array())[0] = Item::Character(std::string(3000, 'x'));
  (*array.array())[1] = Item::Integer(1);
  Frame frame = Frame::Of({array});
  std::vector<std::uint8_t> staging(kStagingSize);
  std::uint32_t size = array_body_size(frame, 1, 2);
  RunWriter out(logged.files, static_cast<std::int16_t>(handle), 0, staging.data(), staging.size());
  out.set_prefix(BlockPrefix{static_cast<std::int32_t>(size), 1, 7});
  EXPECT_FALSE(write_array_body(out, frame, 1, 2, size, true));
  EXPECT_EQ(logged.writes().size(), 1u);  // nothing after the short one
}

}  // namespace
}  // namespace dbv::store
