// A repair that fails or dies at any of its writes leaves the original file
// as it was: the new file is made beside it and put in its place by one
// rename only once it is written whole and found sound.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <span>

#include "testing/fault_files.h"
#include "testing/temp_store.h"
#include "tools/repair/repair.h"
#include "tools/verify/verify.h"

namespace dbv::tools {
namespace {

using testing::C;
using testing::L;
using testing::Nil;

class RepairSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TempStore s;
    s.call("V_COMMIT", {L(false)});  // a test file needs no durability, and syncs are slow
    s.call("V_JOURNAL", {L(false)});
    s.call("V_USE", {C(path_), Nil(), Nil(), L(true)});
    std::vector<std::string> p;
    for (int i = 0; i < 120; ++i)
      p.push_back(s.call("V_REP", {C(std::string(10 + i, 'a' + i % 26)), C("      ")}).text());
    for (std::size_t i = 0; i < p.size(); i += 2) s.call("V_DELETE", {C(p[i])});
    s.call("V_CLOSEALL");
    std::string bytes = dir_.read("NOTES.DBV");
    auto report = verify_dbv(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // A free extent's end tag and a value's length, damaged.
    for (const Region& r : report.regions) {
      if (r.kind == RegionKind::kFreeExtent) {
        bytes[r.offset + static_cast<std::uint32_t>(r.value_length) + 5] = 7;
        break;
      }
    }
    bytes[1124 + 3] = '\x80';  // the second value, behind the first (released) one of 16 bytes
    damaged_ = bytes;
    dir_.write("NOTES.DBV", damaged_);
  }
  bool sound(const std::string& bytes) const {
    return verify_dbv(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())).sound();
  }

  testing::TempDir dir_;
  std::string path_ = dir_.file("NOTES.DBV");
  std::string damaged_;
};

TEST_F(RepairSafety, AFailedWriteOrReadLeavesTheOriginalAsItWas) {
  auto posix = NewPosixFiles();
  testing::FaultFiles counting(*posix);
  ASSERT_TRUE(repair_dbv(counting, path_).repaired);
  ASSERT_TRUE(sound(dir_.read("NOTES.DBV")));
  const int writes = counting.counts().write, reads = counting.counts().read;
  ASSERT_GT(writes, 5);
  struct Fault {
    testing::FaultFiles::Kind kind;
    bool cut;
    int calls;
  };
  int refused = 0;
  for (Fault f :
       {Fault{testing::FaultFiles::Kind::kWrite, false, writes}, Fault{testing::FaultFiles::Kind::kWrite, true, writes},
        Fault{testing::FaultFiles::Kind::kRead, false, reads}, Fault{testing::FaultFiles::Kind::kCommit, false, 4}}) {
    for (int n = 1; n <= f.calls; ++n) {
      dir_.write("NOTES.DBV", damaged_);
      testing::FaultFiles faulty(*posix);
      if (f.cut) {
        faulty.cut(f.kind, n, 1);
      } else {
        faulty.fail(f.kind, n, f.kind == testing::FaultFiles::Kind::kRead ? dos::kReadFault : dos::kWriteFault);
      }
      RepairResult r = repair_dbv(faulty, path_);
      std::string now = dir_.read("NOTES.DBV");
      if (r.repaired) {
        EXPECT_TRUE(sound(now)) << "fault at call " << n << " of kind " << static_cast<int>(f.kind);
      } else {
        ++refused;
        EXPECT_EQ(now, damaged_) << "fault at call " << n << " of kind " << static_cast<int>(f.kind) << ": "
                                 << r.problem;
      }
      EXPECT_TRUE(dir_.read("NOTES.DBV.repair.work").empty()) << "the work file is left behind";
    }
  }
  EXPECT_GT(refused, writes);
}

// The new file takes the original's name only once its bytes are on the
// disk, and the rename itself is made durable: a power failure after the
// repair reported success finds the repaired file, never an empty one.
TEST_F(RepairSafety, TheRepairedFileIsOnTheDiskBeforeItTakesTheOriginalsName) {
  auto posix = NewPosixFiles();
  testing::FaultFiles logging(*posix);
  logging.keep_power_log(true);
  ASSERT_TRUE(repair_dbv(logging, path_).repaired);
  const std::vector<testing::PowerEvent>& log = logging.power_log();
  std::size_t last_write = log.size();
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].type == testing::PowerEvent::Type::kWrite && log[i].path != path_) last_write = i;
  }
  ASSERT_LT(last_write, log.size());
  const std::string work = log[last_write].path;
  std::size_t committed = log.size();
  for (std::size_t i = last_write + 1; i < log.size() && committed == log.size(); ++i) {
    if (log[i].type == testing::PowerEvent::Type::kCommit && log[i].path == work) committed = i;
  }
  ASSERT_LT(committed, log.size()) << work << " is never committed after its last write";
  bool folder = false;
  for (std::size_t i = committed + 1; i < log.size(); ++i) {
    folder = folder || log[i].type == testing::PowerEvent::Type::kCommitDirectory;
  }
  EXPECT_TRUE(folder) << "the rename over " << path_ << " is never made durable";
  EXPECT_TRUE(sound(dir_.read("NOTES.DBV")));
}

TEST_F(RepairSafety, AKilledRepairLeavesTheOriginalAsItWas) {
  auto posix = NewPosixFiles();
  long writes = 0;
  {
    testing::FaultFiles counting(*posix);
    ASSERT_TRUE(repair_dbv(counting, path_).repaired);
    writes = counting.counts().write;
  }
  ASSERT_GT(writes, 5);
  for (long n = 1; n <= writes; ++n) {
    dir_.write("NOTES.DBV", damaged_);
    pid_t child = fork();
    if (child == 0) {
      auto files = NewPosixFiles();
      testing::FaultFiles killing(*files);
      killing.arm({.action = testing::FaultFiles::Action::kKill,
                   .nth = static_cast<int>(n),
                   .keep = testing::FaultFiles::kHalf});
      repair_dbv(killing, path_);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "kill point " << n;
    EXPECT_EQ(dir_.read("NOTES.DBV"), damaged_) << "kill point " << n;
  }
  // The next repair goes over what the killed one left.
  RepairResult r = repair_dbv(*posix, path_);
  EXPECT_TRUE(r.repaired) << r.problem;
  EXPECT_TRUE(sound(dir_.read("NOTES.DBV")));
}

}  // namespace
}  // namespace dbv::tools

namespace dbv::tools {
namespace {

// Whatever the bytes behind the header, repair ends, and what it puts in
// place is sound; every value block of the damaged file stays where it was.
TEST(RepairOfAnyBytes, EndsAndLeavesASoundFileOrNone) {
  testing::TempDir dir;
  {
    testing::TempStore s;
    s.call("V_NEWFILE", {C(dir.file("NEW.DBV"))});
  }
  const std::string fresh = dir.read("NEW.DBV");
  auto posix = NewPosixFiles();
  std::mt19937 rng(22);
  int repaired = 0;
  for (int round = 0; round < 40; ++round) {
    std::string bytes = fresh;
    std::size_t extra = rng() % 6000;
    // Runs of one byte (zeros, 0xDB, tags' 0xFF 00) between random bytes, as damage leaves them.
    while (bytes.size() < fresh.size() + extra) {
      char fill = "\x00\xDB\xFF\x05"[rng() % 4];
      std::size_t run = 1 + rng() % 40;
      for (std::size_t k = 0; k < run; ++k) bytes.push_back(rng() % 3 == 0 ? static_cast<char>(rng()) : fill);
    }
    for (int k = 0; k < 8; ++k) bytes[86 + rng() % (bytes.size() - 86)] = static_cast<char>(rng());
    dir.write("ANY.DBV", bytes);
    auto before = verify_dbv(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    RepairResult r = repair_dbv(*posix, dir.file("ANY.DBV"), RepairOptions{false, {}});
    std::string now = dir.read("ANY.DBV");
    if (!r.repaired) {
      EXPECT_EQ(now, bytes) << "round " << round << ": " << r.problem;
      continue;
    }
    auto after = verify_dbv(std::span(reinterpret_cast<const std::uint8_t*>(now.data()), now.size()));
    EXPECT_TRUE(after.sound()) << "round " << round << ": " << after.findings.front().sentence;
    std::set<std::uint32_t> blocks;
    for (const Region& g : after.regions) {
      if (g.kind == RegionKind::kBlock) blocks.insert(g.offset);
    }
    // The blocks in front of the first damage are where they were.
    std::uint32_t first_damage = UINT32_MAX;
    for (const Finding& f : before.findings) first_damage = std::min(first_damage, f.offset);
    for (const Region& g : before.regions) {
      if (g.kind == RegionKind::kBlock && g.offset + g.length <= first_damage) {
        EXPECT_EQ(blocks.count(g.offset), 1u) << "round " << round << ": block at " << g.offset;
      }
    }
    ++repaired;
  }
  EXPECT_GT(repaired, 30);
}

}  // namespace
}  // namespace dbv::tools
