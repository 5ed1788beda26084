// Two default file layers on two threads, as two stores in one process use
// them: they share no state, so a ThreadSanitizer build finds no race here.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dbv/files.h"
#include "host/dos_path.h"
#include "testing/temp_store.h"

namespace dbv::host {
namespace {

constexpr int kRounds = 200;

// Writes and reads back its own file through a file layer of its own; the
// number of rounds whose bytes came back as written.
int write_and_read(const std::string& path) {
  std::unique_ptr<Files> files = NewPosixFiles();
  int handle = 0;
  if (files->create(path, &handle) != dos::kOk) return 0;
  int good = 0;
  for (int i = 0; i < kRounds; ++i) {
    std::string bytes = "round " + std::to_string(i);
    std::string back(bytes.size(), '\0');
    std::uint32_t done = 0;
    bool ok = files->write_at(handle, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done) == dos::kOk &&
              files->read_at(handle, 0, back.data(), static_cast<std::uint32_t>(back.size()), &done) == dos::kOk &&
              back == bytes && !resolve_dos_path(path).empty();
    good += ok ? 1 : 0;
  }
  (void)files->close(handle);
  return good;
}

TEST(PosixFilesThreads, TwoFileLayersOnTwoThreadsShareNoCounter) {
  dbv::testing::TempDir dir;
  std::vector<int> good(2, 0);
  std::thread first([&] { good[0] = write_and_read(dir.file("A.DBV")); });
  std::thread second([&] { good[1] = write_and_read(dir.file("B.DBV")); });
  first.join();
  second.join();
  EXPECT_EQ(good, (std::vector<int>{kRounds, kRounds}));
}

}  // namespace
}  // namespace dbv::host
