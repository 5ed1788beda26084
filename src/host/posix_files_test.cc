/*
 * Checks the DOS-style file layer against real files in a temporary directory: share modes, region
 * locks, positions, sizes, creation, error codes and system call counts. Each test gets a fresh
 * six-byte file and a Files object that works through a Syscalls table, whose entries a test can
 * replace to make a call fail or to count it. Conflicts are tried twice where it matters, between
 * two handles of this process and from a forked child that opens a handle of its own. The tests
 * lean on the lock belonging to the open descriptor rather than to the process, which is what
 * makes both kinds of conflict behave alike.
 */
#include "host/posix_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/read_cache.h"
#include "testing/temp_store.h"

namespace dbv::host {
namespace {

using dbv::testing::TempDir;

// A mode joins access bits and share bits. The share half picks the lock taken on the share byte:
// deny-all asks for a write lock where the descriptor is writable, deny-none for a read lock.
constexpr int kRwAll = dos::kReadWrite | dos::kDenyAll;
constexpr int kRwNone = dos::kReadWrite | dos::kDenyNone;
constexpr int kRoAll = dos::kReadOnly | dos::kDenyAll;
constexpr int kRoNone = dos::kReadOnly | dos::kDenyNone;

// Runs `probe` in a child process; the DOS error it returns comes back as the
// exit status. The child inherits the handles open at the fork, as a process
// that opened the same file would not; the probes open handles of their own.
int in_child(const std::function<int()>& probe) {
  // The child gets copies of the descriptors, which refer to the same open files, so it neither
  // conflicts with the parent's locks through them nor releases those locks when it exits.
  pid_t pid = fork();
  if (pid < 0) return -1;
  // _exit skips the exit handlers and buffered output that the child copied from the test program.
  // Eight bits of the result survive, enough for the DOS errors compared here; an expectation that
  // fails in the child does not reach the parent by itself.
  if (pid == 0) _exit(probe());
  int status = 0;
  // The wait is needed for more than the status: while the child lives, its inherited descriptors
  // keep the parent's locks alive, even after the parent closes its own handles.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("F.DBV", "abcdef");
    path_ = dir_.file("F.DBV");
  }
  // Opens the test file and expects success. On failure it returns 0, which is no valid handle, so
  // the calls that follow are refused rather than reaching some other file.
  int open(int mode) {
    int handle = 0;
    EXPECT_EQ(files_->open(path_, mode, &handle), dos::kOk);
    return handle;
  }
  // A handle that does open is left open. In a child the exit drops it; in the parent this is
  // called where a refusal is expected, so that nothing lingers to disturb later opens.
  int open_status(int mode) {
    int handle = 0;
    return files_->open(path_, mode, &handle);
  }
  // Tries a region through a second, deny-none handle. Closing that handle gives the region back,
  // so a kOk result leaves no lock behind; the file must not be held deny-all at the time.
  int lock_status(std::uint32_t offset, std::uint32_t length) {
    int handle = open(kRwNone);
    int e = files_->lock(handle, offset, length);
    EXPECT_EQ(files_->close(handle), dos::kOk);
    return e;
  }
  // Reads at most 64 bytes from offset 0, so it suits the short files here. It also moves the
  // handle's position to the end of what it read.
  std::string read_all(int handle) {
    std::string bytes(64, '\0');
    std::uint32_t done = 0;
    EXPECT_EQ(files_->read_at(handle, 0, bytes.data(), 64, &done), dos::kOk);
    bytes.resize(done);
    return bytes;
  }

  TempDir dir_;
  std::string path_;
  Syscalls sys_;
  // Declared last so that it is destroyed first: it closes its remaining handles through sys_,
  // which must still exist, and dir_ goes after both.
  std::unique_ptr<Files> files_ = NewPosixFiles(sys_);
};

// Modes of two opens of one file, and the DOS error the second should give while the first is
// held: 0 for success, 32 for a sharing violation.
struct OpenPair {
  int first;
  int second;
  int expected;
};

// Access plays no part in the outcome: the four pairs where both sides are deny-none succeed and
// the other twelve fail. Two read locks on the share byte can coexist, while a write lock on
// either side excludes the other. A read-only deny-all handle counts as exclusive too, because its
// descriptor is writable underneath.
constexpr OpenPair kOpenPairs[] = {
    {kRwAll, kRwAll, 32},  {kRwAll, kRwNone, 32}, {kRwAll, kRoAll, 32},  {kRwAll, kRoNone, 32},
    {kRwNone, kRwAll, 32}, {kRwNone, kRwNone, 0}, {kRwNone, kRoAll, 32}, {kRwNone, kRoNone, 0},
    {kRoAll, kRwAll, 32},  {kRoAll, kRwNone, 32}, {kRoAll, kRoAll, 32},  {kRoAll, kRoNone, 32},
    {kRoNone, kRwAll, 32}, {kRoNone, kRwNone, 0}, {kRoNone, kRoAll, 32}, {kRoNone, kRoNone, 0},
};

TEST_F(PosixFilesTest, ShareModesHoldBetweenHandlesAndBetweenProcesses) {
  for (const OpenPair& pair : kOpenPairs) {
    SCOPED_TRACE(::testing::Message() << "first " << pair.first << " second " << pair.second);
    int first = open(pair.first);
    EXPECT_EQ(in_child([&] { return open_status(pair.second); }), pair.expected);
    int second = 0;
    EXPECT_EQ(files_->open(path_, pair.second, &second), pair.expected);
    // A refused open leaves 0 here, and there is then nothing to close.
    if (second != 0) {
      EXPECT_EQ(files_->close(second), dos::kOk);
    }
    EXPECT_EQ(files_->close(first), dos::kOk);
    // Once the first handle is closed nothing stands in the way.
    EXPECT_EQ(in_child([&] { return open_status(pair.second); }), 0);
  }
}

// A handle that bypasses the share modes gets past a deny-all holder and keeps
// nobody out; what it writes the holder sees at once, and so, once it closes,
// what it saw that a program heedless of the share lock changed, whether the
// holder reads through a map or keeps the bytes it read.
TEST_F(PosixFilesTest, ABypassingHandleChangesAFileHeldDenyAll) {
  // The second round replaces this entry with a mmap that fails. A handle tries to map its file
  // once and remembers the outcome, so the entry has to be set before the holder is opened and
  // used.
  const auto real_mmap = sys_.table.mmap;
  for (bool mapped : {true, false}) {
    SCOPED_TRACE(mapped ? "mapped" : "unmapped");
    sys_.table.mmap =
        mapped ? real_mmap : [](void*, size_t, int, int, int, off_t) { return errno = ENOMEM, MAP_FAILED; };
    dir_.write("F.DBV", "abcdef");
    int holder = open(kRwAll);
    std::uint32_t size = 0;
    // A deny-all holder keeps the size it learns, here 6. The later sizes of 8 and 10 come out
    // right only if something makes it forget that number.
    EXPECT_EQ(files_->size(holder, &size), dos::kOk);
    EXPECT_EQ(read_all(holder), "abcdef");  // the holder keeps the pages and the size
    int bypass = open(kRwNone | dos::kBypassShare);
    EXPECT_EQ(open_status(kRwNone), 32);
    std::uint32_t done = 0;
    ASSERT_EQ(files_->write_at(bypass, 1, "XY", 2, &done), dos::kOk);
    // The first write turns abcdef into aXYdef and this one starts at the old end, giving
    // aXYdefgh. Each write through a bypassing handle makes other handles of the same inode drop
    // their kept size.
    ASSERT_EQ(files_->write_at(bypass, 6, "gh", 2, &done), dos::kOk);
    EXPECT_EQ(files_->size(holder, &size), dos::kOk);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(read_all(holder), "aXYdefgh");
    EXPECT_EQ(files_->close(bypass), dos::kOk);
    // Another program's change, which a handle that bypasses the share modes then looks at.
    {
      // These plain system calls go round files_, so no handle is told of the change: AB replaces
      // the first two bytes and ij lengthens the file from 8 to 10.
      const int fd = ::open(path_.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(::pwrite(fd, "AB", 2, 0), 2);
      EXPECT_EQ(::pwrite(fd, "ij", 2, 8), 2);
      ::close(fd);
    }
    // Closing a bypassing handle is what makes the holder forget, even though this one is
    // read-only and read nothing. Without this line the holder would still answer with the kept
    // size of 8.
    EXPECT_EQ(files_->close(open(kRoNone | dos::kBypassShare)), dos::kOk);
    EXPECT_EQ(files_->size(holder, &size), dos::kOk);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(read_all(holder), "ABYdefghij");
    EXPECT_EQ(files_->close(holder), dos::kOk);
    // Nor does the bypassing handle keep a deny-all open out.
    bypass = open(kRwNone | dos::kBypassShare);
    EXPECT_EQ(files_->close(open(kRwAll)), dos::kOk);
    EXPECT_EQ(files_->close(bypass), dos::kOk);
  }
}

TEST_F(PosixFilesTest, SameFileHoweverNamedAndRemove) {
  // A hard link gives one inode two names, so comparing paths could not tell that they are the
  // same file; same_file compares device and inode numbers.
  ASSERT_EQ(::link(path_.c_str(), dir_.file("LINK.DBV").c_str()), 0);
  dir_.write("OTHER.DBV", "x");
  int a = open(kRwNone);
  int b = 0, c = 0, d = 0;
  ASSERT_EQ(files_->open(dir_.file("f.dbv"), kRwNone, &b), dos::kOk);  // another case
  ASSERT_EQ(files_->open(dir_.file("LINK.DBV"), kRwNone, &c), dos::kOk);
  ASSERT_EQ(files_->open(dir_.file("OTHER.DBV"), kRwNone, &d), dos::kOk);
  bool same = false;
  for (int other : {b, c}) {
    EXPECT_EQ(files_->same_file(a, other, &same), dos::kOk);
    EXPECT_TRUE(same);
  }
  EXPECT_EQ(files_->same_file(a, d, &same), dos::kOk);
  EXPECT_FALSE(same);
  EXPECT_EQ(files_->same_file(a, 99, &same), dos::kInvalidHandle);
  EXPECT_EQ(files_->remove(dir_.file("LINK.DBV")), dos::kOk);
  EXPECT_EQ(files_->remove(dir_.file("LINK.DBV")), dos::kFileNotFound);
  // POSIX reports ENOENT both for a missing name and for a missing directory on the way to it, but
  // DOS has a separate error for each.
  EXPECT_EQ(files_->remove(dir_.file("NO/SUCH.DBV")), dos::kPathNotFound);
  EXPECT_EQ(read_all(c), "abcdef");  // an open handle keeps the file
}

TEST_F(PosixFilesTest, ALockedRegionRefusesEveryOtherLockUntilUnlocked) {
  int holder = open(kRwNone);
  // Covers bytes 10 to 29. The refused attempts below each touch it by a single byte: 29 for the
  // range starting there, 10 for the ranges 0 to 10 and 5 to 10.
  ASSERT_EQ(files_->lock(holder, 10, 20), dos::kOk);
  EXPECT_EQ(lock_status(29, 5), dos::kLockViolation);  // another handle
  EXPECT_EQ(in_child([&] { return lock_status(0, 11); }), dos::kLockViolation);
  // The system would grant this, since locks of one open descriptor do not conflict with each
  // other. The refusal comes from the handle's own list of regions, which is searched first.
  EXPECT_EQ(files_->lock(holder, 10, 20), dos::kLockViolation);  // the same handle
  EXPECT_EQ(files_->lock(holder, 5, 6), dos::kLockViolation);
  EXPECT_EQ(files_->lock(holder, 30, 4), dos::kOk);  // adjacent is free
  EXPECT_EQ(lock_status(0, 10), dos::kOk);

  // An unlock must name a region exactly as it was locked.
  EXPECT_EQ(files_->unlock(holder, 10, 19), dos::kLockViolation);
  // The system accepts an unlock of bytes that are not locked, so this refusal also depends on the
  // list of regions.
  EXPECT_EQ(files_->unlock(holder, 100, 1), dos::kLockViolation);
  ASSERT_EQ(files_->unlock(holder, 10, 20), dos::kOk);
  EXPECT_EQ(files_->unlock(holder, 10, 20), dos::kLockViolation);
  EXPECT_EQ(lock_status(10, 20), dos::kOk);
  EXPECT_EQ(in_child([&] { return lock_status(10, 20); }), dos::kOk);
  // Bytes 30 to 33 were locked next to 10 to 29, and the system may join neighbouring locks into
  // one range. Releasing the first region must still leave these bytes locked.
  EXPECT_EQ(lock_status(30, 4), dos::kLockViolation);  // the other region stays
  EXPECT_EQ(files_->close(holder), dos::kOk);
}

TEST_F(PosixFilesTest, OnlyClosingTheHoldingHandleReleasesItsLocks) {
  int holder = open(kRwNone);
  ASSERT_EQ(files_->lock(holder, 0, 86), dos::kOk);
  // With traditional POSIX record locks, closing any descriptor of a file drops all the locks the
  // process has on it. Locks owned by the open descriptor survive this close.
  int bystander = open(kRoNone);
  EXPECT_EQ(files_->close(bystander), dos::kOk);
  EXPECT_EQ(lock_status(0, 86), dos::kLockViolation);
  EXPECT_EQ(in_child([&] { return lock_status(0, 86); }), dos::kLockViolation);
  EXPECT_EQ(files_->close(holder), dos::kOk);
  EXPECT_EQ(lock_status(0, 86), dos::kOk);
  EXPECT_EQ(in_child([&] { return lock_status(0, 86); }), dos::kOk);
}

TEST_F(PosixFilesTest, AReadOnlyHandleLocksForRealButDoesNotWrite) {
  int reader = open(kRoNone);
  // The handle is read-only for DOS, but its descriptor is writable, so the region gets a write
  // lock as it would from a read-write handle.
  ASSERT_EQ(files_->lock(reader, 0, 86), dos::kOk);
  EXPECT_EQ(lock_status(0, 1), dos::kLockViolation);
  // A starting value other than 0 shows that the refused write sets the count itself.
  std::uint32_t done = 7;
  EXPECT_EQ(files_->write_at(reader, 0, "x", 1, &done), dos::kAccessDenied);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(read_all(reader), "abcdef");
  EXPECT_EQ(files_->close(reader), dos::kOk);
}

// A file this process may not write (the tests may run as root, who may).
int unwritable_open(const char* path, int flags, mode_t mode) {
  // Read-only opens pass through to the system; those asking to write fail as they would for a
  // user without permission.
  if ((flags & O_ACCMODE) != O_RDONLY) return errno = EACCES, -1;
  return ::open(path, flags, mode);
}

TEST_F(PosixFilesTest, AnUnwritableFileIsReadAndLockedThroughAReadOnlyDescriptor) {
  // A table of its own confines the refusal to reader_files, while files_ can still open the same
  // file for writing. Being declared first, it outlives the object that uses it.
  Syscalls readonly_sys;
  readonly_sys.table.open = unwritable_open;
  std::unique_ptr<Files> reader_files = NewPosixFiles(readonly_sys);
  int reader = 0;
  EXPECT_EQ(reader_files->open(path_, kRwNone, &reader), dos::kAccessDenied);
  // The layer would rather have a writable descriptor even for a read-only handle; when that is
  // denied, it makes do with a read-only one.
  ASSERT_EQ(reader_files->open(path_, kRoNone, &reader), dos::kOk);
  char buffer[6];
  std::uint32_t done = 0;
  EXPECT_EQ(reader_files->read_at(reader, 0, buffer, 6, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "abcdef");
  EXPECT_EQ(reader_files->write_at(reader, 0, "x", 1, &done), dos::kAccessDenied);
  // Its locks are read locks: they keep writers out, and writers keep them out.
  ASSERT_EQ(reader_files->lock(reader, 0, 86), dos::kOk);
  // Bytes 80 to 89 overlap the reader's 0 to 85 in six places. The reader has just a read lock,
  // which is enough to refuse the write lock asked for here.
  EXPECT_EQ(lock_status(80, 10), dos::kLockViolation);
  ASSERT_EQ(reader_files->unlock(reader, 0, 86), dos::kOk);
  int writer = open(kRwNone);
  ASSERT_EQ(files_->lock(writer, 0, 86), dos::kOk);
  EXPECT_EQ(reader_files->lock(reader, 0, 1), dos::kLockViolation);
  EXPECT_EQ(files_->close(writer), dos::kOk);
  EXPECT_EQ(reader_files->close(reader), dos::kOk);
  int holder = open(kRwAll);
  EXPECT_EQ(reader_files->open(path_, kRoAll, &reader), dos::kSharingViolation);
  EXPECT_EQ(files_->close(holder), dos::kOk);
  // Deny-all through a read-only descriptor can take no more than a read lock on the share byte.
  // That still keeps out a deny-all open that wants a write lock, as the last line checks.
  ASSERT_EQ(reader_files->open(path_, kRoAll, &reader), dos::kOk);
  EXPECT_EQ(open_status(kRwAll), dos::kSharingViolation);
}

TEST_F(PosixFilesTest, EachHandleHasItsOwnPosition) {
  int a = open(kRwNone);
  int b = open(kRwNone);
  EXPECT_GE(a, kFirstHandle);
  EXPECT_NE(a, b);
  char buffer[4] = {};
  std::uint32_t done = 0;
  ASSERT_EQ(files_->read(a, buffer, 2, &done), dos::kOk);
  // This changes the file to XYZdef and moves b to 3, while a stays at 2 and so reads Zd next.
  ASSERT_EQ(files_->write(b, "XYZ", 3, &done), dos::kOk);
  ASSERT_EQ(files_->read(a, buffer, 2, &done), dos::kOk);
  EXPECT_EQ(std::string(buffer, 2), "Zd");  // b wrote, a read on from 2
  std::uint32_t position = 0;
  EXPECT_EQ(files_->seek(a, 0, dos::kFromCurrent, &position), dos::kOk);
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(files_->seek(b, 0, dos::kFromCurrent, &position), dos::kOk);
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(read_all(a), "XYZdef");
}

TEST_F(PosixFilesTest, ReadsAtTheEndAreShortNotFailed) {
  int h = open(kRwNone);
  char buffer[10];
  std::uint32_t done = 0;
  EXPECT_EQ(files_->read_at(h, 4, buffer, 10, &done), dos::kOk);
  EXPECT_EQ(done, 2u);
  // read_at moves the position too, to 4 + 2 = 6, so this read starts at the end and gets nothing,
  // without an error.
  EXPECT_EQ(files_->read(h, buffer, 10, &done), dos::kOk);
  EXPECT_EQ(done, 0u);
  std::uint32_t position = 0;
  EXPECT_EQ(files_->seek(h, 0, dos::kFromCurrent, &position), dos::kOk);
  EXPECT_EQ(position, 6u);
}

TEST_F(PosixFilesTest, SeekAndSize) {
  int h = open(kRwNone);
  std::uint32_t position = 0;
  EXPECT_EQ(files_->seek(h, -2, dos::kFromEnd, &position), dos::kOk);
  EXPECT_EQ(position, 4u);
  std::uint32_t bytes = 0;
  EXPECT_EQ(files_->size(h, &bytes), dos::kOk);
  EXPECT_EQ(bytes, 6u);
  EXPECT_EQ(files_->seek(h, 0, dos::kFromCurrent, &position), dos::kOk);
  EXPECT_EQ(position, 4u);
  // Before the start, beyond 32 bits, an unknown origin: refused, position kept.
  EXPECT_EQ(files_->seek(h, -5, dos::kFromCurrent, &position), dos::kInvalidFunction);
  // 2 to the power 32 is one more than the last position 32 bits can hold.
  EXPECT_EQ(files_->seek(h, std::int64_t{1} << 32, dos::kFromStart, &position), dos::kInvalidFunction);
  EXPECT_EQ(files_->seek(h, 0, 3, &position), dos::kInvalidFunction);
  EXPECT_EQ(files_->seek(h, 0, dos::kFromCurrent, &position), dos::kOk);
  EXPECT_EQ(position, 4u);
  // A seek past the end is allowed; a write there extends the file.
  std::uint32_t done = 0;
  EXPECT_EQ(files_->seek(h, 8, dos::kFromStart, &position), dos::kOk);
  // One byte at position 8 makes the size 9; the skipped bytes 6 and 7 read as zeros.
  EXPECT_EQ(files_->write(h, "!", 1, &done), dos::kOk);
  EXPECT_EQ(files_->size(h, &bytes), dos::kOk);
  EXPECT_EQ(bytes, 9u);
}

TEST_F(PosixFilesTest, AWriteOfNothingSetsTheSizeToThePosition) {
  int h = open(kRwNone);
  std::uint32_t done = 0;
  std::uint32_t bytes = 0;
  EXPECT_EQ(files_->write_at(h, 3, nullptr, 0, &done), dos::kOk);
  EXPECT_EQ(read_all(h), "abc");
  // The same rule lengthens a file: from 3 bytes to 5. With both parts empty, the null pointers
  // are not read.
  EXPECT_EQ(files_->write2_at(h, 5, nullptr, 0, nullptr, 0, &done), dos::kOk);
  EXPECT_EQ(files_->size(h, &bytes), dos::kOk);
  EXPECT_EQ(bytes, 5u);
  std::uint32_t position = 0;
  EXPECT_EQ(files_->seek(h, 1, dos::kFromStart, &position), dos::kOk);
  EXPECT_EQ(files_->write(h, nullptr, 0, &done), dos::kOk);
  EXPECT_EQ(read_all(h), "a");
  // Not so a write that is cut at the last 32-bit position.
  EXPECT_EQ(files_->write_at(h, UINT32_MAX, "x", 1, &done), dos::kOk);
  // One byte was asked for, so this is not a write of nothing, although the cut leaves UINT32_MAX
  // - UINT32_MAX = 0 bytes to send. Deciding by the cut count instead would resize the file to
  // almost 4 GB.
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(read_all(h), "a");
  int reader = open(kRoNone);
  // The access check comes before the resize, or a read-only handle would empty the file here.
  EXPECT_EQ(files_->write_at(reader, 0, nullptr, 0, &done), dos::kAccessDenied);
  EXPECT_EQ(read_all(reader), "a");
}

TEST_F(PosixFilesTest, WriteTwoPartsAsOneRun) {
  int h = open(kRwNone);
  std::uint32_t done = 0;
  EXPECT_EQ(files_->write2_at(h, 2, "12", 2, "345", 3, &done), dos::kOk);
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(read_all(h), "ab12345");
  // An empty part is dropped before the transfer, so Z goes out alone, at offset 0 and not after a
  // gap.
  EXPECT_EQ(files_->write2_at(h, 0, "", 0, "Z", 1, &done), dos::kOk);
  EXPECT_EQ(read_all(h), "Zb12345");
}

TEST_F(PosixFilesTest, CreateEmptiesAFileNoOtherHandleHolds) {
  int h = 0;
  ASSERT_EQ(files_->create(path_, &h), dos::kOk);
  EXPECT_EQ(read_all(h), "");
  std::uint32_t done = 0;
  EXPECT_EQ(files_->write(h, "new", 3, &done), dos::kOk);
  EXPECT_EQ(files_->close(h), dos::kOk);
  EXPECT_EQ(dir_.read("F.DBV"), "new");

  ASSERT_EQ(files_->create(dir_.file("FRESH.DBV"), &h), dos::kOk);
  EXPECT_EQ(files_->close(h), dos::kOk);
  EXPECT_EQ(dir_.read("FRESH.DBV"), "");
}

// Create needs the file to itself, so even a read-only deny-none holder stops it. The emptying
// must wait until the share lock is granted; truncating as part of the system's open would destroy
// the contents before the refusal.
TEST_F(PosixFilesTest, CreateLeavesAFileThatIsOpenWhole) {
  for (int mode : {kRwAll, kRwNone, kRoNone}) {
    int holder = open(mode);
    int h = 0;
    EXPECT_EQ(files_->create(path_, &h), dos::kSharingViolation);
    EXPECT_EQ(in_child([&] { return files_->create(path_, &h); }), dos::kSharingViolation);
    EXPECT_EQ(dir_.read("F.DBV"), "abcdef");
    EXPECT_EQ(files_->close(holder), dos::kOk);
  }
}

TEST_F(PosixFilesTest, FailuresCarryDosErrors) {
  int h = 0;
  EXPECT_EQ(files_->open(dir_.file("MISSING.DBV"), kRwNone, &h), dos::kFileNotFound);
  EXPECT_EQ(files_->open(dir_.file("NODIR/F.DBV"), kRwNone, &h), dos::kPathNotFound);
  EXPECT_EQ(files_->create(dir_.file("NODIR/F.DBV"), &h), dos::kPathNotFound);
  EXPECT_EQ(files_->open(dir_.path(), kRwNone, &h), dos::kAccessDenied);  // a directory
  // Access and share bits outside the supported combinations are refused, here 1 as the access and
  // 0x20 as the share mode.
  EXPECT_EQ(files_->open(path_, dos::kDenyNone | 1, &h), dos::kInvalidAccess);
  EXPECT_EQ(files_->open(path_, dos::kReadWrite | 0x20, &h), dos::kInvalidAccess);
  EXPECT_EQ(h, 0);
  // Starts as true to show that a failed lookup clears it.
  bool found = true;
  EXPECT_EQ(files_->exists(dir_.file("MISSING.DBV"), &found), dos::kFileNotFound);
  EXPECT_FALSE(found);
  EXPECT_EQ(files_->exists(dir_.file("NODIR/F.DBV"), &found), dos::kPathNotFound);
  EXPECT_EQ(files_->exists(path_, &found), dos::kOk);
  EXPECT_TRUE(found);
}

TEST_F(PosixFilesTest, EveryCallRefusesABadHandle) {
  int closed = open(kRwNone);
  EXPECT_EQ(files_->close(closed), dos::kOk);
  char buffer[4];
  std::uint32_t n = 0;
  // Wrapping each call as a function of the handle alone lets one loop try them all against every
  // bad number, including one that was valid until it was closed.
  std::function<int(int)> calls[] = {
      [&](int h) { return files_->close(h); },
      [&](int h) { return files_->read(h, buffer, 4, &n); },
      [&](int h) { return files_->write(h, "x", 1, &n); },
      [&](int h) { return files_->read_at(h, 0, buffer, 4, &n); },
      [&](int h) { return files_->write_at(h, 0, "x", 1, &n); },
      [&](int h) { return files_->write2_at(h, 0, "x", 1, "y", 1, &n); },
      [&](int h) { return files_->seek(h, 0, dos::kFromStart, &n); },
      [&](int h) { return files_->size(h, &n); },
      [&](int h) { return files_->lock(h, 0, 1); },
      [&](int h) { return files_->unlock(h, 0, 1); },
      [&](int h) { return files_->commit(h); },
  };
  for (int handle : {0, -1, 4, closed, 999}) {
    for (auto& call : calls) EXPECT_EQ(call(handle), dos::kInvalidHandle) << "handle " << handle;
  }
}

TEST_F(PosixFilesTest, TooManyHandlesAndTheLowestFreeNumberAgain) {
  std::unique_ptr<Files> small = NewPosixFiles(sys_, 2);
  int a = 0, b = 0, c = 0;
  ASSERT_EQ(small->open(path_, kRwNone, &a), dos::kOk);
  ASSERT_EQ(small->open(path_, kRwNone, &b), dos::kOk);
  EXPECT_EQ(a, kFirstHandle);
  EXPECT_EQ(small->open(path_, kRwNone, &c), dos::kTooManyOpenFiles);
  EXPECT_EQ(small->create(dir_.file("G.DBV"), &c), dos::kTooManyOpenFiles);
  EXPECT_EQ(small->close(a), dos::kOk);
  // The first free slot is reused, so closing a gives its number back although b is still open in
  // the slot after it.
  ASSERT_EQ(small->open(path_, kRwNone, &c), dos::kOk);
  EXPECT_EQ(c, kFirstHandle);
}

// A program started with a standard stream closed must not find its messages
// in a file: the descriptor the system hands out first is that stream's.
TEST_F(PosixFilesTest, NoFileTakesTheDescriptorOfAClosedStandardStream) {
  // The system hands out the lowest free descriptor. With one stream closed the first open would
  // land on it; with all three closed both the open and the create would.
  const std::vector<std::vector<int>> closed_sets = {{0}, {1}, {2}, {0, 1, 2}};
  for (const std::vector<int>& closed : closed_sets) {
    dir_.write("F.DBV", "abcdef");
    const std::string created = dir_.file("G.DBV");
    // Runs in a child so that the test program keeps its own streams. The codes 10 to 14 tell
    // which step failed.
    int status = in_child([&] {
      for (int fd : closed) ::close(fd);
      int opened = 0, made = 0;
      std::uint32_t done = 0;
      if (files_->open(path_, kRwAll, &opened) != dos::kOk) return 10;
      if (files_->create(created, &made) != dos::kOk) return 11;
      if (files_->write_at(opened, 6, "gh", 2, &done) != dos::kOk) return 12;
      if (files_->write_at(made, 0, "new", 3, &done) != dos::kOk) return 13;
      // What a message to the closed stream would do.
      for (int fd : closed) (void)!::write(fd, "stray", 5);
      if (files_->close(opened) != dos::kOk || files_->close(made) != dos::kOk) return 14;
      return 0;
    });
    EXPECT_EQ(status, 0) << "closed " << closed.size() << " from " << closed[0];
    // Positioned writes leave the descriptor's own offset at 0, so a stray message reaching this
    // file would have turned it into strayfgh.
    EXPECT_EQ(dir_.read("F.DBV"), "abcdefgh") << "closed " << closed.size() << " from " << closed[0];
    EXPECT_EQ(dir_.read("G.DBV"), "new") << "closed " << closed.size() << " from " << closed[0];
  }
}

TEST_F(PosixFilesTest, OpensDosPaths) {
  int h = 0;
  // The drive letter is dropped, the backslash separates directories and the name matches F.DBV in
  // another case.
  ASSERT_EQ(files_->open("c:" + dir_.path() + "\\f.dbv", kRoNone, &h), dos::kOk);
  EXPECT_EQ(read_all(h), "abcdef");
  bool found = false;
  EXPECT_EQ(files_->exists(dir_.path() + "\\F.dbv", &found), dos::kOk);
  EXPECT_TRUE(found);
  EXPECT_EQ(files_->close(h), dos::kOk);
  // Create uses the existing file of another case, and keeps a new name as given.
  ASSERT_EQ(files_->create(dir_.path() + "\\f.Dbv", &h), dos::kOk);
  EXPECT_EQ(files_->close(h), dos::kOk);
  // Empty, which proves that create found the existing file; making a second one named f.Dbv would
  // have left abcdef here.
  EXPECT_EQ(dir_.read("F.DBV"), "");
  ASSERT_EQ(files_->create(dir_.path() + "\\New.Dbv", &h), dos::kOk);
  EXPECT_EQ(files_->close(h), dos::kOk);
  EXPECT_EQ(files_->exists(dir_.file("New.Dbv"), &found), dos::kOk);
}

TEST_F(PosixFilesTest, TransfersAreSingleCountedCalls) {
  int h = open(kRwNone);
  sys_.reset_counts();
  char buffer[6];
  std::uint32_t done = 0;
  // Asking for exactly the six bytes there are ends the transfer once the count is reached, with
  // no further pread to look for the end.
  EXPECT_EQ(files_->read_at(h, 0, buffer, 6, &done), dos::kOk);
  EXPECT_EQ(files_->write_at(h, 0, "ab", 2, &done), dos::kOk);
  EXPECT_EQ(files_->write2_at(h, 0, "a", 1, "b", 1, &done), dos::kOk);
  // This handle is deny-none, so others may lengthen the file and the size is asked of the system
  // each time.
  EXPECT_EQ(files_->size(h, &done), dos::kOk);
  EXPECT_EQ(files_->lock(h, 0, 86), dos::kOk);
  EXPECT_EQ(files_->commit(h), dos::kOk);
  EXPECT_EQ(files_->commit(h), dos::kOk);  // nothing new to make durable
  EXPECT_EQ(sys_.counts[Syscalls::kPread], 1u);
  EXPECT_EQ(sys_.counts[Syscalls::kPwrite], 1u);
  EXPECT_EQ(sys_.counts[Syscalls::kPwritev], 1u);
  EXPECT_EQ(sys_.counts[Syscalls::kFstat], 1u);
  EXPECT_EQ(sys_.counts[Syscalls::kFcntl], 1u);
  EXPECT_EQ(sys_.counts[Syscalls::kFdatasync], 1u);
  EXPECT_EQ(sys_.total, 6u);
  sys_.reset_counts();
  EXPECT_EQ(files_->close(h), dos::kOk);
  open(kRwNone);
  EXPECT_EQ(sys_.total, 3u);  // close; open and its share lock
}

TEST_F(PosixFilesTest, AnExclusiveHandleReadsOnAsFarAsASmallReadWasLastFollowed) {
  constexpr std::uint32_t kPage = ReadCache::kPage;
  // Each of the three rounds below straddles a different boundary: pages 0 and 1, then 2 and 3,
  // then 4 and 5. Six pages let each round start in a page that no earlier round asked for.
  dir_.write("F.DBV", std::string(6 * kPage, 'x'));
  // The read cache's, which serves where no map of the file can be had.
  sys_.table.mmap = [](void*, size_t, int, int, int, off_t) { return errno = ENOMEM, MAP_FAILED; };
  int h = open(kRwAll);
  // A prefix just before the end of a page not read yet, then the bytes after it, across the end.
  auto preads = [&](std::uint32_t prefix_at) {
    sys_.reset_counts();
    char bytes[100];
    std::uint32_t done = 0;
    EXPECT_EQ(files_->read_at(h, prefix_at, bytes, 6, &done), dos::kOk);
    // The prefix ends 4 bytes before the page does, so this read takes 4 bytes from that page and
    // 96 from the next. Once that has been seen, the read for a later prefix fetches enough to
    // cover both.
    EXPECT_EQ(files_->read_at(h, prefix_at + 6, bytes, 100, &done), dos::kOk);
    EXPECT_EQ(done, 100u);
    return sys_.counts[Syscalls::kPread];
  };
  EXPECT_EQ(preads(kPage - 10), 2u) << "nothing to go by yet";
  EXPECT_EQ(preads(3 * kPage - 10), 1u);
  EXPECT_EQ(preads(5 * kPage - 10), 1u);
}

ssize_t failing_pread(int, void*, size_t, off_t) { return errno = EIO, -1; }
ssize_t failing_pwrite(int, const void*, size_t, off_t) { return errno = EIO, -1; }
ssize_t full_pwrite(int, const void*, size_t, off_t) { return errno = ENOSPC, -1; }
// Writes half of what is asked but at least one byte, since a result of 0 would end the transfer
// as a short write. Four bytes go out as 2, 1 and 1.
ssize_t half_pwrite(int fd, const void* b, size_t n, off_t at) { return ::pwrite(fd, b, n > 1 ? n / 2 : n, at); }
int failing_fdatasync(int) { return errno = EIO, -1; }
int unsupported_fcntl(int, int, struct flock*) { return errno = EINVAL, -1; }

TEST_F(PosixFilesTest, TheTableCanBeOverridden) {
  int h = open(kRwNone);
  char buffer[6];
  std::uint32_t done = 9;
  // Replacing an entry affects handles that are already open, because each call looks it up in the
  // table.
  sys_.table.pread = failing_pread;
  EXPECT_EQ(files_->read_at(h, 0, buffer, 6, &done), dos::kReadFault);
  EXPECT_EQ(done, 0u);
  sys_.table.pwrite = failing_pwrite;
  EXPECT_EQ(files_->write_at(h, 0, "ab", 2, &done), dos::kWriteFault);
  sys_.table.pwrite = full_pwrite;
  EXPECT_EQ(files_->write_at(h, 0, "ab", 2, &done), dos::kOk);  // a full disk: short
  EXPECT_EQ(done, 0u);
  sys_.table.pwrite = half_pwrite;  // a write stopped part-way goes on
  EXPECT_EQ(files_->write_at(h, 0, "ABCD", 4, &done), dos::kOk);
  EXPECT_EQ(done, 4u);
  sys_.table.fdatasync = failing_fdatasync;
  EXPECT_EQ(files_->commit(h), dos::kWriteFault);
  sys_.table = Syscalls::System();
  // The failure sticks to the handle, so a working fdatasync does not clear it. A handle opened
  // afresh starts without it, as the commit further down shows.
  EXPECT_EQ(files_->commit(h), dos::kWriteFault);  // what failed to sync may be gone
  EXPECT_EQ(read_all(h), "ABCDef");
  EXPECT_EQ(files_->close(h), dos::kOk);
  h = open(kRwNone);
  EXPECT_EQ(files_->write_at(h, 0, "abcd", 4, &done), dos::kOk);
  EXPECT_EQ(files_->commit(h), dos::kOk);

  // Without lock support, as DOS without file sharing: opens go ahead, locks say 1.
  sys_.table.fcntl = unsupported_fcntl;
  // The handle h is still open deny-none, so with working locks this deny-all open would be a
  // sharing violation.
  int other = open(kRwAll);
  EXPECT_EQ(files_->lock(other, 0, 1), dos::kInvalidFunction);
}

}  // namespace
}  // namespace dbv::host
