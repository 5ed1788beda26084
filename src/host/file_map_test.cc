// A file cut under the map of a handle that keeps every other writer out (by
// a program that ignores the share lock): the read or write that meets the cut
// is a read or write error, never a crash, and the handle goes on with the
// file. The writes over bytes the file holds are copies into the map, which
// the file holds at once (another descriptor reads them) and a commit makes
// durable.
#include "host/file_map.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dbv/errors.h"
#include "host/posix_files.h"
#include "testing/temp_store.h"

namespace dbv::host {
namespace {

using dbv::testing::C;
using dbv::testing::TempDir;
using dbv::testing::TempStore;

constexpr std::uint32_t kFileSize = 64 << 10;

struct Opened {
  std::unique_ptr<Files> files;
  int handle = 0;
};

// `name` in `dir`, kFileSize bytes of `fill`, opened as a store opens an exclusive file.
Opened OpenExclusive(Syscalls& sys, const TempDir& dir, const std::string& name, char fill) {
  dir.write(name, std::string(kFileSize, fill));
  Opened o{NewPosixFiles(sys)};
  EXPECT_EQ(o.files->open(dir.file(name), dos::kReadWrite | dos::kDenyAll, &o.handle), dos::kOk);
  return o;
}

int ReadAt(Opened& o, std::uint32_t at, std::string* out, std::uint32_t count) {
  out->assign(count, '\0');
  std::uint32_t done = 0;
  const int e = o.files->read_at(o.handle, at, out->data(), count, &done);
  out->resize(done);
  return e;
}

TEST(FileMap, AFileCutUnderAReaderIsAReadErrorThenReadFromTheFile) {
  TempDir dir;
  Syscalls sys;
  Opened o = OpenExclusive(sys, dir, "F.DBV", 'x');
  std::string got;
  sys.reset_counts();
  ASSERT_EQ(ReadAt(o, 40000, &got, 100), dos::kOk);
  EXPECT_EQ(got, std::string(100, 'x'));
  ASSERT_EQ(ReadAt(o, 8000, &got, 9000), dos::kOk);
  EXPECT_EQ(sys.counts[Syscalls::kPread], 0u) << "reads are copies out of the map";
  EXPECT_EQ(sys.counts[Syscalls::kMmap], 1u);

  const std::uint64_t faults = FileMap::faults_caught();
  ASSERT_EQ(::truncate(dir.file("F.DBV").c_str(), 4096), 0);
  // Bytes on both sides of the cut, so that the copy faults inside.
  EXPECT_EQ(ReadAt(o, 4000, &got, 1000), dos::kReadFault);
  EXPECT_EQ(got, "");
  EXPECT_EQ(FileMap::faults_caught(), faults + 1);

  // The map is gone: the file tells where it ends now.
  ASSERT_EQ(ReadAt(o, 40000, &got, 100), dos::kOk);
  EXPECT_EQ(got, "");
  ASSERT_EQ(ReadAt(o, 4000, &got, 1000), dos::kOk);
  EXPECT_EQ(got, std::string(96, 'x'));
  EXPECT_GE(sys.counts[Syscalls::kPread], 2u);
  std::uint32_t size = 0;
  EXPECT_EQ(o.files->size(o.handle, &size), dos::kOk);
  EXPECT_EQ(size, 4096u);
  EXPECT_EQ(o.files->close(o.handle), dos::kOk);
}

int WriteAt(Opened& o, std::uint32_t at, const std::string& bytes) {
  std::uint32_t done = 0;
  const int e = o.files->write_at(o.handle, at, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
  return e != dos::kOk ? e : done == bytes.size() ? dos::kOk : -1;
}

TEST(FileMap, WritesOverTheFilesBytesGoIntoTheMapAndACutUnderAWriterIsAWriteError) {
  TempDir dir;
  Syscalls sys;
  Opened o = OpenExclusive(sys, dir, "W.DBV", 'x');
  sys.reset_counts();
  ASSERT_EQ(WriteAt(o, 100, "inside"), dos::kOk);
  ASSERT_EQ(WriteAt(o, kFileSize - 3, "across"), dos::kOk);  // lengthens the file: a pwrite
  EXPECT_EQ(sys.counts[Syscalls::kPwrite] + sys.counts[Syscalls::kPwritev], 1u);
  EXPECT_EQ(sys.counts[Syscalls::kMmap], 1u);
  std::string expected(kFileSize, 'x');
  expected.replace(100, 6, "inside");
  expected.replace(kFileSize - 3, 6, "across");
  EXPECT_EQ(dir.read("W.DBV"), expected) << "the map's pages are the file's";
  ASSERT_EQ(WriteAt(o, kFileSize + 1, "z"), dos::kOk);  // within the new end: into the map
  EXPECT_EQ(o.files->commit(o.handle), dos::kOk);
  EXPECT_EQ(sys.counts[Syscalls::kFdatasync], 1u);
  expected[kFileSize + 1] = 'z';
  EXPECT_EQ(dir.read("W.DBV"), expected);

  const std::uint64_t faults = FileMap::faults_caught();
  ASSERT_EQ(::truncate(dir.file("W.DBV").c_str(), 4096), 0);
  EXPECT_EQ(WriteAt(o, 4000, std::string(1000, 'w')), dos::kWriteFault);
  EXPECT_EQ(FileMap::faults_caught(), faults + 1);
  EXPECT_EQ(dir.read("W.DBV"), expected.substr(0, 4000) + std::string(96, 'w')) << "a failed write's bytes, in part";
  // The map is gone: the write goes to the file, and lengthens it again.
  ASSERT_EQ(WriteAt(o, 4000, std::string(1000, 'v')), dos::kOk);
  EXPECT_EQ(dir.read("W.DBV"), expected.substr(0, 4000) + std::string(1000, 'v'));
  EXPECT_EQ(o.files->close(o.handle), dos::kOk);
}

TEST(FileMap, ReadersOnThreadsEachMeetTheirOwnCutAlone) {
  constexpr int kReaders = 4;  // the last one's file is never cut
  TempDir dir;
  std::vector<std::string> names;
  std::atomic<int> reading{0};
  std::atomic<bool> cut{false};
  std::vector<int> errors(kReaders, 0), wrong(kReaders, 0);
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    names.push_back("T" + std::to_string(r) + ".DBV");
    dir.write(names.back(), std::string(kFileSize, static_cast<char>('a' + r)));
  }
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      Syscalls sys;
      std::unique_ptr<Files> files = NewPosixFiles(sys);
      int h = 0;
      if (files->open(dir.file(names[r]), dos::kReadWrite | dos::kDenyAll, &h) != dos::kOk) return;
      std::string buffer(1000, '\0');
      std::uint32_t done = 0;
      (void)files->read_at(h, 0, buffer.data(), 1, &done);  // mapped from here on
      reading.fetch_add(1);
      // Reads until the cut, and on past it.
      for (int round = 0, past = 0; past < 100; ++round) {
        if (cut.load()) ++past;
        const auto at = static_cast<std::uint32_t>(round * 997 % (kFileSize - 1000));
        const int e = files->read_at(h, at, buffer.data(), 1000, &done);
        if (e == dos::kReadFault) ++errors[r];
        if (e == dos::kOk && buffer.substr(0, done) != std::string(done, static_cast<char>('a' + r))) ++wrong[r];
      }
      (void)files->close(h);
    });
  }
  while (reading.load() != kReaders) std::this_thread::yield();
  for (int r = 0; r + 1 < kReaders; ++r) ASSERT_EQ(::truncate(dir.file(names[r]).c_str(), 0), 0);
  cut.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong, std::vector<int>(kReaders, 0));
  for (int r = 0; r + 1 < kReaders; ++r) EXPECT_EQ(errors[r], 1) << "one fault, then the file's own end";
  EXPECT_EQ(errors[kReaders - 1], 0);
}

// Faults of a map this process made itself: no map of the file services.
void FaultOutsideTheStoresMaps(const TempDir& dir) {
  const std::string path = dir.file("OTHER");
  dir.write(path.substr(path.rfind('/') + 1), std::string(8192, 'o'));
  const int fd = ::open(path.c_str(), O_RDWR);
  void* own = ::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
  if (own == MAP_FAILED || ::ftruncate(fd, 0) != 0) _exit(3);
  volatile const char* p = static_cast<const char*>(own);
  (void)p[4096];
  _exit(4);  // not reached: the fault was not handled as a read of the store's
}

// Makes a map of the file services, so that their handler is in place.
void MapAFile(const TempDir& dir) {
  Syscalls sys;
  Opened o = OpenExclusive(sys, dir, "M.DBV", 'm');
  std::string got;
  if (ReadAt(o, 0, &got, 10) != dos::kOk || sys.counts[Syscalls::kMmap] != 1) _exit(2);
}

TEST(FileMapDeathTest, AFaultOutsideTheMapsGoesToTheHandlerBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, the handler not yet installed
  EXPECT_EXIT(
      {
        TempDir dir;
        struct sigaction earlier {};
        earlier.sa_handler = [](int) { _exit(42); };
        sigemptyset(&earlier.sa_mask);
        sigaction(SIGBUS, &earlier, nullptr);
        MapAFile(dir);
        FaultOutsideTheStoresMaps(dir);
      },
      ::testing::ExitedWithCode(42), "");
}

// The address sanitizer's handler is the one before, where it runs.
#if defined(__SANITIZE_ADDRESS__)
const auto kDefaultEnd = ::testing::ExitedWithCode(1);
constexpr const char* kDefaultSays = "AddressSanitizer: BUS";
#else
const auto kDefaultEnd = ::testing::KilledBySignal(SIGBUS);
constexpr const char* kDefaultSays = "";
#endif

TEST(FileMapDeathTest, AFaultOutsideTheMapsKillsAsItWouldHave) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TempDir dir;
        MapAFile(dir);
        FaultOutsideTheStoresMaps(dir);
      },
      kDefaultEnd, kDefaultSays);
}

// The store's own read of a value whose file was cut under it.
TEST(FileMap, AStoreReadsAValueOfACutFileAsAReadError) {
  TempStore s;
  const std::string path = s.file("V.DBV");
  s.call("V_USE", {C(path), C("v"), dbv::testing::Nil(), dbv::testing::L(true)});
  std::vector<std::string> pointers;
  for (int i = 0; i < 20; ++i) pointers.push_back(s.call("V_REP", {C(std::string(3000, 'v')), C("      ")}).text());
  ASSERT_EQ(s.call("V_RETRIEVE", {C(pointers[0])}).text(), std::string(3000, 'v'));
  ASSERT_EQ(s.last_error(), 0);
  ASSERT_EQ(::truncate(path.c_str(), 8192), 0);
  EXPECT_EQ(s.call("V_RETRIEVE", {C(pointers.back())}).text(), "");
  EXPECT_EQ(s.last_error(), err::kValueRead + 10 * dos::kReadFault);
  // From the file now, which no longer holds the block.
  EXPECT_EQ(s.call("V_RETRIEVE", {C(pointers.back())}).text(), "");
  EXPECT_NE(s.last_error(), 0);
  EXPECT_EQ(s.call("V_RETRIEVE", {C(pointers[0])}).text(), std::string(3000, 'v'));
  EXPECT_EQ(s.last_error(), 0);
}

}  // namespace
}  // namespace dbv::host
