// The file services under the binding's store reach the real ones in every
// call: what one of them drops, a file opened from Python loses.
#include "handle_files.h"

#include <gtest/gtest.h>

#include "dbv/files_wrapper.h"
#include "testing/fault_files.h"
#include "testing/memory_files.h"
#include "testing/power_cut_checks.h"
#include "testing/temp_store.h"

namespace dbv::python {
namespace {

using testing::C;

const char kPath[] = "/py/NEW.DBV";
const std::string kBlank(6, ' ');

TEST(HandleFiles, ANewFileOutlivesAPowerFailureOnceAValueInItIsCommitted) {
  testing::MemoryFiles memory;
  testing::FaultFiles faults(memory);
  faults.keep_power_log(true);
  HandleFiles files(std::make_unique<FilesWrapper>(faults), kPath);
  Memory host;
  FakeClock clock;
  std::string pointer;
  {
    Store store(files, host, clock);
    ASSERT_EQ(store.call("V_USE", {C(kPath)}).number(), 1);
    pointer = store.call("V_REP", {C("committed"), C(kBlank)}).text();
    ASSERT_EQ(store.last_error(), 0);
    faults.power_off();
  }
  testing::ExpectEveryPowerCutKeeps(faults, kPath, pointer);
}

// The calls a store makes beyond reading and writing answer as the files
// underneath do.
TEST(HandleFiles, AnswersAsTheFilesUnderneath) {
  testing::MemoryFiles memory;
  HandleFiles files(std::make_unique<FilesWrapper>(memory), kPath);
  int a = 0, b = 0;
  ASSERT_EQ(files.create(kPath, &a), dos::kOk);
  ASSERT_EQ(files.close(a), dos::kOk);
  ASSERT_EQ(files.open(kPath, dos::kReadWrite | dos::kDenyNone, &a), dos::kOk);
  ASSERT_EQ(files.open(kPath, dos::kReadWrite | dos::kDenyNone, &b), dos::kOk);
  bool same = false;
  EXPECT_EQ(files.same_file(a, b, &same), dos::kOk);
  EXPECT_TRUE(same);
  ASSERT_EQ(files.close(b), dos::kOk);
  ASSERT_EQ(files.close(a), dos::kOk);
  EXPECT_EQ(files.remove(kPath), dos::kOk);
  EXPECT_FALSE(memory.has(kPath));
}

}  // namespace
}  // namespace dbv::python
