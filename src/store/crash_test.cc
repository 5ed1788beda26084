// A writer killed at any of its writes leaves a file that the next open heals:
// sound, every value whose operation returned readable, and the interrupted
// operation either wholly there or wholly absent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <random>
#include <span>

#include "testing/fault_files.h"
#include "testing/memory_files.h"
#include "testing/temp_store.h"
#include "tools/verify/verify.h"

namespace dbv::testing {
namespace {

enum class Kind { kPut, kDelete, kArray };
struct Op {
  Kind kind;
  int key;
  std::string value;  // a string, or for an array its first element
};

constexpr int kKeys = 6;
const std::string kBlankPointer(6, ' ');

std::vector<Op> make_plan() {
  std::mt19937 rng(20261222);
  std::vector<Op> plan;
  for (int i = 0; i < 100; ++i) {
    int r = static_cast<int>(rng() % 10);
    Kind kind = r < 6 ? Kind::kPut : r < 8 ? Kind::kDelete : Kind::kArray;
    // Drawn one by one: the order of two draws in one expression is the
    // compiler's, and every build must run the same plan.
    const bool long_value = rng() % 4 == 0;
    std::size_t length = 1 + rng() % (long_value ? 3000 : 60);
    plan.push_back({kind, static_cast<int>(rng() % kKeys), std::string(length, static_cast<char>('a' + i % 26))});
  }
  return plan;
}

Item array_of(const std::string& first) {
  Item a = Item::NewArray(3);
  (*a.array())[0] = Item::Character(first);
  (*a.array())[1] = Item::Number(2.5);
  (*a.array())[2] = Item::Logical(true);
  return a;
}

// Runs the plan against the file; after each operation returns, `report` gets
// its index and the key's pointer.
void run_plan(Files& files, const std::string& path, bool journal, bool shared, const std::vector<Op>& plan,
              const std::function<void(int, const std::string&)>& report) {
  Memory memory;
  auto clock = NewSystemClock();
  Store store(files, memory, *clock);
  auto call = [&](std::string_view name, std::vector<Item> args) {
    Frame f = Frame::Of(std::move(args));
    store.call(name, f);
    return f.result();
  };
  call("V_COMMIT", {L(false)});  // a killed process loses nothing to the page cache
  call("V_JOURNAL", {L(journal)});
  call("V_USE", {C(path), Nil(), Nil(), L(!shared)});
  std::vector<std::string> pointers(kKeys, kBlankPointer);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const Op& op = plan[i];
    std::string& p = pointers[static_cast<std::size_t>(op.key)];
    if (op.kind == Kind::kDelete) {
      call("V_DELETE", {C(p)});
      p = kBlankPointer;
    } else {
      Item r = call("V_REP", {op.kind == Kind::kArray ? array_of(op.value) : C(op.value), C(p)});
      p = r.text();
    }
    report(static_cast<int>(i), p);
  }
}

struct Model {
  std::vector<std::string> pointers = std::vector<std::string>(kKeys, kBlankPointer);
  std::vector<const Op*> values = std::vector<const Op*>(kKeys, nullptr);
  std::size_t live() const {
    std::size_t n = 0;
    for (const auto& p : pointers) n += p != kBlankPointer;
    return n;
  }
};

bool reads_as(TempStore& s, const std::string& pointer, const Op& op) {
  if (op.kind == Kind::kArray) return s.call("V_ARRSTART", {C(pointer)}).number() == 3;
  return s.call("V_RETRIEVE", {C(pointer)}).text() == op.value;
}

// What a writer's operations told before it died: each key's pointer and
// value, and how many of them returned.
struct Outcome {
  Model model;
  int completed = 0;
  void returned(const std::vector<Op>& plan, int i, const std::string& pointer) {
    const Op& op = plan[static_cast<std::size_t>(i)];
    model.pointers[static_cast<std::size_t>(op.key)] = pointer;
    model.values[static_cast<std::size_t>(op.key)] = op.kind == Kind::kDelete ? nullptr : &op;
    completed = i + 1;
  }
};

// Heals what a writer killed at `kill_at` left, through `s`, a store over the
// same files, and checks it; `bytes` gives the file's bytes. Returns whether
// the file was sound after the kill.
bool check_left(const std::vector<Op>& plan, bool journal, bool shared, long kill_at, const Outcome& o, TempStore& s,
                const std::string& path, const std::function<std::string()>& bytes_of_file) {
  const Model& model = o.model;
  const int completed = o.completed;
  // The next workstation heals the file: an exclusive open at once, a shared
  // one when it takes the header lock.
  EXPECT_EQ(s.call("V_USE", {C(path), Nil(), Nil(), L(!shared)}).number(), 1) << kill_at;
  EXPECT_TRUE(s.call("V_FLOCK").logical());
  std::string bytes = bytes_of_file();
  auto report = tools::verify_dbv(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!journal) return report.sound();

  EXPECT_TRUE(report.sound()) << "kill at write " << kill_at << ": " << report.findings.front().sentence;
  const bool interrupted = completed < static_cast<int>(plan.size());
  for (int k = 0; k < kKeys; ++k) {
    const std::string& p = model.pointers[static_cast<std::size_t>(k)];
    if (interrupted && k == plan[static_cast<std::size_t>(completed)].key) continue;  // checked below
    if (p != kBlankPointer) {
      EXPECT_TRUE(reads_as(s, p, *model.values[static_cast<std::size_t>(k)]))
          << "kill at write " << kill_at << ": key " << k << " error " << s.last_error();
    }
  }
  if (interrupted) {
    const Op& op = plan[static_cast<std::size_t>(completed)];
    const std::string& old = model.pointers[static_cast<std::size_t>(op.key)];
    bool old_intact = old == kBlankPointer || reads_as(s, old, *model.values[static_cast<std::size_t>(op.key)]);
    std::size_t after = model.live() - (old != kBlankPointer) + (op.kind != Kind::kDelete);
    bool absent = old_intact && report.value_blocks == model.live();
    bool there = (old == kBlankPointer || !old_intact) && report.value_blocks == after;
    if (old == kBlankPointer && op.kind == Kind::kDelete) there = absent;
    EXPECT_TRUE(absent || there) << "kill at write " << kill_at << " left operation " << completed << " half done";
  } else {
    EXPECT_EQ(report.value_blocks, model.live());
  }
  return report.sound();
}

// Kills a writer at `kill_at` and checks what it left. Returns whether the
// file was sound after the kill.
bool kill_and_check(const std::vector<Op>& plan, bool journal, bool shared, long kill_at) {
  TempDir dir;
  const std::string path = dir.file("crash.dbv");
  {
    TempStore maker;  // the file exists before the writer starts
    maker.call("V_NEWFILE", {C(path)});
  }
  int reports[2];
  EXPECT_EQ(pipe(reports), 0);
  pid_t child = fork();
  if (child == 0) {
    close(reports[0]);
    auto posix = NewPosixFiles();
    FaultFiles killing(*posix);
    killing.arm({.action = FaultFiles::Action::kKill, .nth = static_cast<int>(kill_at), .keep = FaultFiles::kHalf});
    run_plan(killing, path, journal, shared, plan, [&](int i, const std::string& p) {
      char record[10];
      std::memcpy(record, &i, 4);
      std::memcpy(record + 4, p.data(), 6);
      (void)!write(reports[1], record, sizeof record);
    });
    _exit(0);
  }
  close(reports[1]);
  Outcome outcome;
  char record[10];
  while (read(reports[0], record, sizeof record) == sizeof record) {
    int i = 0;
    std::memcpy(&i, record, 4);
    outcome.returned(plan, i, std::string(record + 4, 6));
  }
  close(reports[0]);
  int status = 0;
  waitpid(child, &status, 0);
  TempStore s;
  return check_left(plan, journal, shared, kill_at, outcome, s, path, [&] { return dir.read("crash.dbv"); });
}

// The same writer stopped at `kill_at` inside the process, over files in
// memory: what it does after the stop reaches no file, and what it reports
// after it is not counted, as nothing of a killed process is.
bool stop_and_check(const std::vector<Op>& plan, bool journal, bool shared, long kill_at) {
  MemoryFiles memory;
  const std::string path = "CRASH.DBV";
  {
    TempStore maker(&memory);
    maker.call("V_NEWFILE", {C(path)});
  }
  Outcome outcome;
  {
    FaultFiles stopping(memory);
    stopping.arm({.action = FaultFiles::Action::kStop, .nth = static_cast<int>(kill_at), .keep = FaultFiles::kHalf});
    run_plan(stopping, path, journal, shared, plan, [&](int i, const std::string& p) {
      if (stopping.armed(FaultFiles::Kind::kWrite)) outcome.returned(plan, i, p);
    });
  }
  TempStore s(&memory);
  return check_left(plan, journal, shared, kill_at, outcome, s, path, [&] {
    const MemoryFiles::Bytes& b = memory.bytes(path);
    return std::string(b.begin(), b.end());
  });
}

long count_writes(const std::vector<Op>& plan, bool journal, bool shared) {
  TempDir dir;
  auto posix = NewPosixFiles();
  FaultFiles counting(*posix);
  {
    TempStore maker;
    maker.call("V_NEWFILE", {C(dir.file("count.dbv"))});
  }
  run_plan(counting, dir.file("count.dbv"), journal, shared, plan, [](int, const std::string&) {});
  return counting.counts().write;
}

class Crash : public ::testing::TestWithParam<bool> {};  // shared or exclusive

TEST_P(Crash, AKilledWriterLeavesEveryOperationWholeOrAbsent) {
  const auto plan = make_plan();
  const long writes = count_writes(plan, true, GetParam());
  // A record and at least one run of the file for most operations.
  ASSERT_GT(writes, static_cast<long>(plan.size()) * 3 / 2);
  for (long n = 1; n <= writes; ++n) kill_and_check(plan, true, GetParam(), n);
  std::cout << "with the journal every one of " << writes << " kill points left a sound file\n";
  RecordProperty("kill_points", static_cast<int>(writes));
}

// Every fifth kill point, as the sweep above covers each of them;
// DBV_CRASH_STOP_STRIDE=1 stops the writer at every one.
TEST_P(Crash, AWriterStoppedInsideTheProcessLeavesEveryOperationWholeOrAbsent) {
  const char* stride_text = std::getenv("DBV_CRASH_STOP_STRIDE");
  const long stride = stride_text != nullptr && std::atol(stride_text) > 0 ? std::atol(stride_text) : 5;
  const auto plan = make_plan();
  const long writes = count_writes(plan, true, GetParam());
  for (long n = 1; n <= writes; n += stride) stop_and_check(plan, true, GetParam(), n);
}

TEST_P(Crash, WithoutTheJournalSomeKillsDamageTheFile) {
  const auto plan = make_plan();
  const long writes = count_writes(plan, false, GetParam());
  long damaged = 0;
  for (long n = 1; n <= writes; ++n) damaged += kill_and_check(plan, false, GetParam(), n) ? 0 : 1;
  std::cout << "without the journal " << damaged << " of " << writes << " kill points left a damaged file\n";
  RecordProperty("damaged", static_cast<int>(damaged));
  EXPECT_GT(damaged, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, Crash, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Shared" : "Exclusive"; });

}  // namespace
}  // namespace dbv::testing
