// Several processes on one shared file, each storing, replacing, reading and
// releasing values of its own, some operations inside V_FLOCK batches, and
// checking every value it holds after every operation. At the end every live
// value must read back and the file must be sound.
//
// DBV_STRESS_PROCS and DBV_STRESS_OPS make it larger (scripts/stress).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "testing/temp_store.h"
#include "tools/verify/verify.h"

namespace dbv::testing {
namespace {

// An unset variable, text that atoi cannot read, zero and a negative number all give the fallback.
int Setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// A value that names its writer and its operation, so that bytes another
// process wrote, or an older copy, never pass for it.
std::string ValueFor(int proc, int op, std::mt19937& rng) {
  static const int kSizes[] = {1, 5, 40, 300, 1500, 6000};
  std::string head = "p" + std::to_string(proc) + "o" + std::to_string(op) + ":";
  // Lengths run from the head plus 1 byte to the head plus 6049 (6000 + 49), so a replacement
  // often differs widely in size from what it replaces. Process 3 at operation 27 writes "p3o27:"
  // followed by a run of 'b', since 27 % 26 is 1.
  std::string value = head + std::string(kSizes[rng() % 6] + rng() % 50, static_cast<char>('a' + op % 26));
  return value;
}

// One process's share of the test. held_ is the model the file is compared with: it maps each
// pointer this process holds to the value last stored there, and it changes only after the store
// has reported success.
class Worker {
 public:
  Worker(int proc, std::string path, std::string dir) : proc_(proc), path_(std::move(path)), dir_(std::move(dir)) {}

  // The first failure, or "" when every operation and every check held.
  std::string run(int ops) {
    // The store is created here, after the fork, so each process works through one of its own and
    // they meet only in the file.
    TempStore s;
    s.call("V_COMMIT", {L(false)});  // durability is not what is tested here; speed is wanted
    if (s.call("V_USE", {C(path_), C("s"), Nil(), L(false)}).number() != 1) {
      return "V_USE failed with " + std::to_string(s.last_error());
    }
    // The seed depends on the process number alone (1, 7920, 15839, ...), so processes take
    // different paths while each one draws the same numbers in every run.
    std::mt19937 rng(static_cast<unsigned>(proc_ * 7919 + 1));
    for (int op = 0; op < ops; ++op) {
      // About one operation in ten is a batch of 1 to 8 steps under one V_FLOCK; the others are a
      // single step without it.
      const bool batch = rng() % 10 == 0;
      if (batch && !s.call("V_FLOCK").logical()) return "V_FLOCK failed";
      const int steps = batch ? 1 + static_cast<int>(rng() % 8) : 1;
      for (int i = 0; i < steps; ++i) {
        if (std::string f = step(s, op, rng); !f.empty()) return f;
        if (std::string f = check(s); !f.empty()) return "op " + std::to_string(op) + ": " + f;
      }
      if (batch && !s.call("V_FUNLOCK").logical()) return "V_FUNLOCK failed";
    }
    // Hex keeps each pointer and value a single word, so the parent can read them back with >>
    // whatever bytes they contain. The stream is local and closes on return, which matters because
    // the child leaves through _exit.
    std::ofstream out(dir_ + "/held" + std::to_string(proc_));
    for (const auto& [pointer, value] : held_) out << Hex(pointer) << ' ' << Hex(value) << '\n';
    return out ? "" : "cannot write what it holds";
  }

  static std::string Hex(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) out += "0123456789ABCDEF"[c >> 4], out += "0123456789ABCDEF"[c & 15];
    return out;
  }

 private:
  // With fewer than 3 values held the step always adds one. Otherwise picks 0 to 3 add, 4 to 6
  // replace, 7 and 8 delete, and 9 changes nothing. At 24 values, picks 0 to 3 fall through to a
  // replacement, which bounds the cost of check.
  std::string step(TempStore& s, int op, std::mt19937& rng) {
    const unsigned pick = rng() % 10;
    if (held_.size() < 3 || (pick < 4 && held_.size() < 24)) return store(s, std::string(6, ' '), op, rng);
    auto it = std::next(held_.begin(), static_cast<long>(rng() % held_.size()));
    // A copy, because the map node that owns the key is erased while the pointer is still in use.
    const std::string pointer = it->first;
    if (pick < 7) return store(s, pointer, op, rng);
    if (pick < 9) {
      s.call("V_DELETE", {C(pointer)});
      if (s.last_error() != 0) return "V_DELETE failed with " + std::to_string(s.last_error());
      held_.erase(pointer);
      return "";
    }
    return "";  // a read-only step: the check that follows reads everything
  }

  std::string store(TempStore& s, const std::string& old, int op, std::mt19937& rng) {
    std::string value = ValueFor(proc_, op, rng);
    Item got = s.call("V_REP", {C(value), C(old)});
    if (s.last_error() != 0 || got.text().size() != 6) return "V_REP failed with " + std::to_string(s.last_error());
    // The old key goes first: if V_REP returns the same pointer, emplace would otherwise find it
    // present and report a duplicate. For a new value, old is six blanks and nothing is erased.
    held_.erase(old);
    if (!held_.emplace(got.text(), value).second) return "V_REP handed out a pointer already held";
    return "";
  }

  std::string check(TempStore& s) {
    for (const auto& [pointer, value] : held_) {
      Item got = s.call("V_RETRIEVE", {C(pointer)});
      if (s.last_error() != 0) return "V_RETRIEVE failed with " + std::to_string(s.last_error());
      if (got.text() != value) return "a value changed: " + got.text().substr(0, 20) + " for " + value.substr(0, 20);
    }
    return "";
  }

  int proc_;
  std::string path_, dir_;
  std::map<std::string, std::string> held_;
};

// Reverses Worker::Hex, two digits to a byte; a digit left over at the end is ignored.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(Stress, ProcessesSharingOneFileKeepEveryValueTheyHold) {
  const int procs = Setting("DBV_STRESS_PROCS", 8);
  const int ops = Setting("DBV_STRESS_OPS", 2000);
  TempDir dir;
  const std::string path = dir.file("SHARED.DBV");
  {
    // The creator goes out of scope before the first fork, so no child inherits a store that has
    // the file open.
    TempStore creator;
    ASSERT_EQ(creator.call("V_USE", {C(path)}).number(), 1);
  }
  std::vector<pid_t> children;
  for (int p = 0; p < procs; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string failure = Worker(p, path, dir.path()).run(ops);
      if (!failure.empty()) std::fprintf(stderr, "process %d: %s\n", p, failure.c_str());
      std::fflush(stderr);
      // _exit skips the destructors and exit handlers copied from the parent, so a child neither
      // cleans up dir nor carries on as a second test runner.
      _exit(failure.empty() ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  TempStore reader;
  ASSERT_EQ(reader.call("V_USE", {C(path)}).number(), 1);
  std::size_t live = 0;
  for (int p = 0; p < procs; ++p) {
    std::ifstream held(dir.path() + "/held" + std::to_string(p));
    std::string pointer, value;
    while (held >> pointer >> value) {
      ++live;
      EXPECT_EQ(reader.call("V_RETRIEVE", {C(Unhex(pointer))}).text(), Unhex(value));
    }
  }
  // Closed before the file is read as raw bytes, so the verifier sees it as the store leaves it.
  reader.call("V_CLOSEALL");
  const std::string bytes = dir.read("SHARED.DBV");
  const tools::Report report = tools::verify_dbv({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  for (const tools::Finding& f : report.findings) ADD_FAILURE() << f.offset << ": " << f.sentence;
  // Catches what reading back cannot: a block that a delete or replacement failed to release would
  // make the count exceed the live values.
  EXPECT_EQ(report.value_blocks, live);
  std::cout << procs << " processes x " << ops << " operations, " << live << " values live at the end\n";
}

}  // namespace
}  // namespace dbv::testing
