// What only reads a file works on one it may not write, in a folder it may
// not write: a repair of a sound file, and a pack's dry run.
#include <gtest/gtest.h>

#include "dbv/files_wrapper.h"
#include "testing/temp_store.h"
#include "tools/pack/pack.h"
#include "tools/repair/repair.h"

namespace dbv::tools {
namespace {

using testing::C;
using testing::L;
using testing::Nil;

// A read-only file in a read-only folder: nothing opens for writing, nothing is made or removed.
class ReadOnlyFiles : public FilesWrapper {
 public:
  using FilesWrapper::FilesWrapper;
  int create(std::string_view, int*) override { return dos::kAccessDenied; }
  int open(std::string_view path, int mode, int* handle) override {
    return (mode & 3) != dos::kReadOnly ? dos::kAccessDenied : FilesWrapper::open(path, mode, handle);
  }
  int remove(std::string_view) override { return dos::kAccessDenied; }
};

// A dBase III table of one C(6) field NOTE, a record for each pointer.
std::string table_of(const std::vector<std::string>& pointers) {
  std::string t(32, '\0');
  t[0] = 3;
  t[4] = static_cast<char>(pointers.size());
  t[8] = 65;  // the header: 32 bytes, one field of 32, the terminator
  t[10] = 7;  // a record: its deletion flag and the field
  std::string field(32, '\0');
  field.replace(0, 4, "NOTE");
  field[11] = 'C';
  field[16] = 6;
  t += field + "\r";
  for (const std::string& p : pointers) t += " " + p;
  return t + "\x1A";
}

TEST(ReadOnly, ARepairOfASoundFileAndAPackDryRunOnlyRead) {
  testing::TempDir dir;
  const std::string path = dir.file("NOTES.DBV");
  std::vector<std::string> pointers;
  {
    testing::TempStore s;
    s.call("V_USE", {C(path), Nil(), Nil(), L(true)});
    for (int i = 0; i < 3; ++i) pointers.push_back(s.call("V_REP", {C(std::string(20, 'a' + i)), C("      ")}).text());
    s.call("V_DELETE", {C(pointers[1])});
    s.call("V_CLOSEALL");
  }
  dir.write("REFS.DBF", table_of({pointers[0], pointers[2]}));
  const std::string before = dir.read("NOTES.DBV");
  std::unique_ptr<Files> posix = NewPosixFiles();
  ReadOnlyFiles files(*posix);

  RepairResult repaired = repair_dbv(files, path);
  EXPECT_TRUE(repaired.already_sound) << repaired.problem;

  PackOptions options;
  options.tables = {dir.file("REFS.DBF")};
  options.dry_run = true;
  PackResult packed = pack_dbv(files, path, options);
  EXPECT_EQ(packed.problem, "");
  EXPECT_EQ(packed.values_kept, 2u);
  EXPECT_EQ(packed.values_dropped, 0u);
  EXPECT_TRUE(dir.read("NOTES.DBV") == before);
}

}  // namespace
}  // namespace dbv::tools
