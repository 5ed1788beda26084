#include "testing/fault_files.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "testing/temp_store.h"

namespace dbv::testing {
namespace {

using Kind = FaultFiles::Kind;

class FaultFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("F", "abcdef");
    ASSERT_EQ(faults_.open(dir_.file("F"), dos::kReadWrite | dos::kDenyNone, &handle_), dos::kOk);
  }
  void TearDown() override { faults_.close(handle_); }

  TempDir dir_;
  std::unique_ptr<Files> posix_ = NewPosixFiles();
  FaultFiles faults_{*posix_};
  int handle_ = 0;
};

TEST_F(FaultFilesTest, TheNthTransferFromArmingFailsOrComesShortOnce) {
  char buffer[6];
  std::uint32_t done = 0;
  using Call = std::function<int()>;
  Call write = [&] { return faults_.write_at(handle_, 0, "ABCDEF", 6, &done); };
  Call write2 = [&] { return faults_.write2_at(handle_, 0, "ABC", 3, "DEF", 3, &done); };
  Call sequential = [&] {
    std::uint32_t position = 0;
    faults_.seek(handle_, 0, dos::kFromStart, &position);
    return faults_.write(handle_, "ABCDEF", 6, &done);
  };
  Call read = [&] { return faults_.read_at(handle_, 0, buffer, 6, &done); };
  Call commit = [&] {
    done = 6;
    return faults_.commit(handle_);
  };
  struct Case {
    const char* name;
    Kind kind;
    bool cut;
    Call* call;
    int fault_error;
    std::uint32_t fault_done;
  } cases[] = {
      {"failed write", Kind::kWrite, false, &write, dos::kWriteFault, 0},
      {"short write", Kind::kWrite, true, &write, dos::kOk, 2},
      {"short write2", Kind::kWrite, true, &write2, dos::kOk, 4},
      {"short sequential write", Kind::kWrite, true, &sequential, dos::kOk, 2},
      {"failed read", Kind::kRead, false, &read, dos::kReadFault, 0},
      {"short read", Kind::kRead, true, &read, dos::kOk, 2},
      {"failed commit", Kind::kCommit, false, &commit, dos::kWriteFault, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t keep = c.call == &write2 ? 4 : 2;
    if (c.cut) {
      faults_.cut(c.kind, 2, keep);
    } else {
      faults_.fail(c.kind, 2, c.fault_error);
    }
    EXPECT_EQ((*c.call)(), dos::kOk);
    EXPECT_EQ(done, 6u);
    EXPECT_EQ((*c.call)(), c.fault_error);
    EXPECT_EQ(done, c.fault_done);
    EXPECT_FALSE(faults_.armed(c.kind));
    EXPECT_EQ((*c.call)(), dos::kOk);
    EXPECT_EQ(done, 6u);
  }
}

TEST_F(FaultFilesTest, AShortWriteWritesOnlyWhatItReports) {
  faults_.cut(Kind::kWrite, 1, 3);
  std::uint32_t done = 0;
  EXPECT_EQ(faults_.write2_at(handle_, 0, "XY", 2, "ZW", 2, &done), dos::kOk);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(dir_.read("F"), "XYZdef");
  faults_.cut(Kind::kWrite, 1, 0);  // nothing at all, and no change of size either
  EXPECT_EQ(faults_.write_at(handle_, 2, "Q", 1, &done), dos::kOk);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(dir_.read("F"), "XYZdef");
  faults_.fail(Kind::kWrite, 1, dos::kWriteFault);
  faults_.disarm();
  EXPECT_EQ(faults_.write_at(handle_, 0, "1", 1, &done), dos::kOk);
}

TEST_F(FaultFilesTest, CountsEveryCall) {
  std::uint32_t n = 0;
  char buffer[2];
  bool found = false;
  faults_.reset_counts();
  faults_.read(handle_, buffer, 2, &n);
  faults_.read_at(handle_, 0, buffer, 2, &n);
  faults_.write_at(handle_, 0, "x", 1, &n);
  faults_.lock(handle_, 0, 1);
  faults_.unlock(handle_, 0, 1);
  faults_.commit(handle_);
  faults_.size(handle_, &n);
  faults_.exists(dir_.file("F"), &found);
  const FaultFiles::Counts& c = faults_.counts();
  EXPECT_EQ(c.read, 2);
  EXPECT_EQ(c.write, 1);
  EXPECT_EQ(c.lock + c.unlock + c.commit + c.size + c.exists, 5);
  EXPECT_EQ(c.open + c.create + c.close + c.seek, 0);
}

}  // namespace
}  // namespace dbv::testing
