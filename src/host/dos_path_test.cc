/*
 * Tests the path conversion twice over: as pure text, then against a temporary directory whose
 * entries differ from the asked names in case. The last test counts the system calls, which pins
 * the cost of an exact name and of a folded one.
 */
#include "host/dos_path.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "host/syscalls.h"
#include "testing/temp_store.h"

namespace dbv::host {
namespace {

using dbv::testing::TempDir;

TEST(DosToPosix, DropsTheDriveAndTurnsBackslashes) {
  struct Case {
    std::string_view dos;
    std::string_view posix;
  } cases[] = {
      {"C:\\DATA\\NOTES.DBV", "/DATA/NOTES.DBV"},
      {"c:notes.dbv", "notes.dbv"},
      {"OLD.DIR\\NOTES", "OLD.DIR/NOTES"},
      {"a/b\\c", "a/b/c"},
      {"1:X", "1:X"},  // no drive letter
      {"", ""},
      {"C:", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_to_posix(c.dos), c.posix) << c.dos;
  // The length 14 is given so that the NUL and the 4 bytes after it are part of the string.
  EXPECT_EQ(dos_to_posix(std::string("NOTES.DBV\0junk", 14)), "NOTES.DBV");  // ASCIZ
}

class ResolveTest : public ::testing::Test {
 protected:
  // TWIN.DBV and twin.dbv must be two files, so these tests need a file system that tells case
  // apart.
  void SetUp() override {
    mkdir(dir_.file("Data").c_str(), 0777);
    dir_.write("Data/Notes.Dbv", "n");
    dir_.write("Data/TWIN.DBV", "1");
    dir_.write("Data/twin.dbv", "2");
  }
  std::string resolve(const std::string& tail) { return resolve_dos_path("C:" + dir_.path() + tail); }
  TempDir dir_;
};

TEST_F(ResolveTest, FallsBackToANameThatDiffersInCase) {
  struct Case {
    std::string tail;
    std::string expected;
  } cases[] = {
      {"\\Data\\Notes.Dbv", "/Data/Notes.Dbv"},  // exact
      {"\\DATA\\NOTES.DBV", "/Data/Notes.Dbv"},
      {"\\data\\notes.dbv", "/Data/Notes.Dbv"},
      {"\\DATA\\New.dbv", "/Data/New.dbv"},    // a new name as given, in the found directory
      {"\\Other\\New.dbv", "/Other/New.dbv"},  // nothing below a missing directory is looked up
      {"\\data\\twin.dbv", "/Data/twin.dbv"},  // an exact name wins
      {"\\data\\Twin.dbv", "/Data/TWIN.DBV"},  // else the first in byte order
      {"\\DATA\\", "/Data/"},
  };
  // For Twin.dbv both twins match when folded, and 'T' (0x54) sorts before 't' (0x74).
  for (const Case& c : cases) EXPECT_EQ(resolve(c.tail), dir_.path() + c.expected) << c.tail;
}

TEST_F(ResolveTest, GoesThroughTheCountedTable) {
  Syscalls sys;
  std::string exact = dir_.path() + "/Data/Notes.Dbv";
  EXPECT_EQ(resolve_dos_path(exact, sys), exact);
  EXPECT_EQ(sys.total, 1u);  // an exact name costs one stat
  sys.reset_counts();
  resolve_dos_path(dir_.path() + "\\DATA\\NOTES.DBV", sys);
  // One scan each for DATA and NOTES.DBV; the temporary directory's own components exist as
  // spelled and need only a stat. The equal closedir count shows that no directory stays open.
  EXPECT_EQ(sys.counts[Syscalls::kOpendir], 2u);
  EXPECT_EQ(sys.counts[Syscalls::kClosedir], 2u);
}

}  // namespace
}  // namespace dbv::host
