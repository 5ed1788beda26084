#include "store/journal/held_writes.h"

#include <gtest/gtest.h>

#include <string>

#include "store/journal/part_fixture.h"

namespace dbv::journal {
namespace {

class Held : public PartFixture {
 protected:
  Held() : PartFixture(10) {}
  void SetUp() override {
    PartFixture::SetUp();
    held.start(size(), 3);
  }
  std::string read(std::uint32_t offset, std::uint32_t count) {
    std::string out(count, '#');
    std::uint32_t done = 0;
    EXPECT_EQ(held.read_at(faults, handle, offset, out.data(), count, &done), dos::kOk);
    out.resize(done);
    return out;
  }
  void write(std::uint32_t offset, const std::string& bytes) {
    std::uint32_t done = 0;
    ASSERT_EQ(held.write_at(offset, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done), dos::kOk);
    ASSERT_EQ(done, bytes.size());
  }

  HeldWrites held;
};

// Reads see the held writes over the file's bytes, a gap written past reads
// as zeros, and the file itself is not written.
TEST_F(Held, ReadsSeeTheWritesOverTheFileWhichStaysAsItWas) {
  write(2, "XY");
  write(14, "end");
  EXPECT_EQ(held.size(), 17u);
  EXPECT_EQ(read(0, 100), std::string("abXYefghij\0\0\0\0end", 17));
  EXPECT_EQ(held.position(), 17u);
  EXPECT_EQ(read(20, 5), "") << "past the end";
  EXPECT_EQ(faults.counts().write, 0);
  EXPECT_EQ(on_file(), file);
  const Extents expected = {{2, "XY"}, {14, "end"}};
  EXPECT_EQ(held.take(), expected);
  EXPECT_EQ(held.size(), 10u) << "nothing held once taken";
}

// A write in two parts is held as one run, whether it touches held runs or not.
TEST_F(Held, AWriteInTwoPartsIsHeldAsOneRun) {
  std::uint32_t done = 0;
  ASSERT_EQ(held.write2_at(20, "ab", 2, "cd", 2, &done), dos::kOk);
  EXPECT_EQ(done, 4u);
  write(30, "z");
  ASSERT_EQ(held.write2_at(24, "ef", 2, "ghijkl", 6, &done), dos::kOk);
  EXPECT_EQ(held.position(), 32u);
  const Extents expected = {{20, "abcdefghijkl"}};
  EXPECT_EQ(held.take(), expected);
}

// A read that stops short of bytes the file holds is a fault, not an end of
// file; a write or a seek past 4 GiB is refused.
TEST_F(Held, FaultsAndBoundsAreTold) {
  std::string out(5, '\0');
  std::uint32_t done = 7;
  faults.cut(FaultFiles::Kind::kRead, 1, 2);
  EXPECT_EQ(held.read_at(faults, handle, 0, out.data(), 5, &done), dos::kReadFault);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(held.write_at(0xFFFFFFF0u, "0123456789abcdefgh", 18, &done), dos::kAccessDenied);
  std::uint32_t position = 0;
  EXPECT_EQ(held.seek(-1, dos::kFromStart, &position), dos::kInvalidFunction);
  ASSERT_EQ(held.seek(-4, dos::kFromEnd, &position), dos::kOk);
  EXPECT_EQ(position, 6u);
  ASSERT_EQ(held.seek(2, dos::kFromCurrent, &position), dos::kOk);
  EXPECT_EQ(position, 8u);
}

}  // namespace
}  // namespace dbv::journal
