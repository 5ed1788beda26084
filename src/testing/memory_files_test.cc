// The in-memory file services answer as the POSIX ones do: each sequence of
// calls below runs against both, and every result must agree.
#include "testing/memory_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/temp_store.h"

namespace dbv::testing {
namespace {

// The access mode and the share mode sit in one open mode, so they are or-ed together. kRwNone
// lets one sequence open a name twice; kRwAll asks for the file alone.
constexpr int kRwAll = dos::kReadWrite | dos::kDenyAll;
constexpr int kRwNone = dos::kReadWrite | dos::kDenyNone;

// Runs calls against one implementation; names are relative to `root`.
class Calls {
 public:
  // Handles are passed on but never put in the results, so the two implementations may number
  // their handles differently and still agree.
  Calls(Files& files, std::string root) : files_(files), root_(std::move(root)) {}
  int create(const std::string& name) { return record(files_.create(root_ + name, &last_)); }
  int open(const std::string& name, int mode) { return record(files_.open(root_ + name, mode, &last_)); }
  int handle() const { return last_; }
  int write(int handle, std::uint32_t at, const std::string& bytes) {
    std::uint32_t done = 0;
    int e = files_.write_at(handle, at, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done);
    // Error and byte count share one entry: error 5 with nothing written gives 5000, three bytes
    // without error give 3. The two stay apart as long as a sequence writes fewer than 1000 bytes
    // at once.
    return record(e * 1000 + static_cast<int>(done));
  }
  // Adds two entries, the error and then the bytes that arrived, so a wrong length shows as well
  // as wrong content. It starts at offset 0 whatever the handle's position is, and sees at most 64
  // bytes.
  std::string read(int handle) {
    std::string bytes(64, '\0');
    std::uint32_t done = 0;
    record(files_.read_at(handle, 0, bytes.data(), 64, &done));
    bytes.resize(done);
    results_.push_back(bytes);
    return bytes;
  }
  int remove(const std::string& name) { return record(files_.remove(root_ + name)); }
  int same(int a, int b) {
    bool same = false;
    int e = files_.same_file(a, b, &same);
    // The last digit is the answer and the rest the error, so error 6 with "not the same" gives
    // 60.
    return record(e * 10 + (same ? 1 : 0));
  }
  int close(int handle) { return record(files_.close(handle)); }
  const std::vector<std::string>& results() const { return results_; }

 private:
  int record(int result) {
    results_.push_back(std::to_string(result));
    return result;
  }
  Files& files_;
  std::string root_;
  int last_ = 0;
  std::vector<std::string> results_;
};

struct Sequence {
  const char* name;
  std::function<void(Calls&)> run;
};

const Sequence kSequences[] = {
    {"CreateLeavesAnOpenFileWhole",
     [](Calls& c) {
       c.create("A.DBV");
       // Kept before the next create, which passes last_ again and may change it.
       int a = c.handle();
       c.write(a, 0, "abc");
       c.create("A.DBV");  // refused: another handle holds it
       c.read(a);
       c.close(a);
       c.create("A.DBV");  // held by nobody now: emptied
       c.read(c.handle());
       c.close(c.handle());
     }},
    {"CreateHoldsTheFileDenyAll",
     [](Calls& c) {
       c.create("B.DBV");
       int b = c.handle();
       // This open counts only for its recorded result; the handle used below comes from the
       // bypassing open.
       c.open("B.DBV", kRwNone);
       c.open("B.DBV", kRwNone | dos::kBypassShare);
       int bypass = c.handle();
       c.write(bypass, 0, "xy");
       c.read(b);
       c.close(bypass);
       c.close(b);
     }},
    {"SameFileAndRemove",
     [](Calls& c) {
       c.create("C.DBV");
       c.close(c.handle());
       c.open("C.DBV", kRwNone);
       int first = c.handle();
       c.open("C.DBV", kRwNone);
       int second = c.handle();
       c.create("D.DBV");
       int other = c.handle();
       c.same(first, second);
       c.same(first, other);
       // 99 comes from no create or open here, so this records the answer to a foreign handle.
       c.same(first, 99);
       c.remove("C.DBV");
       c.remove("C.DBV");
       c.open("C.DBV", kRwAll);
       // The name is gone by now, but both handles were opened before. Reading through the second
       // what the first wrote shows whether open handles outlive the name and still share one
       // file.
       c.write(first, 0, "still");
       c.read(second);
     }},
};

class DoubleTable : public ::testing::TestWithParam<Sequence> {};

// The directory is declared first and so removed last, after the POSIX files object. MemoryFiles
// needs no root, because its paths are plain names.
TEST_P(DoubleTable, AnswersAsTheRealFilesDo) {
  TempDir dir;
  std::unique_ptr<Files> posix = NewPosixFiles();
  Calls real(*posix, dir.path() + "/");
  GetParam().run(real);
  MemoryFiles memory;
  Calls fake(memory, "");
  GetParam().run(fake);
  // Whole lists are compared, so order and number of results count too.
  EXPECT_EQ(fake.results(), real.results());
}

// GoogleTest builds test names from these, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Sequences, DoubleTable, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dbv::testing
