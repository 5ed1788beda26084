// Several processes on one shared file: the store's shared opens (every
// operation under the header lock) against SQLite on one database file, on
// the local disk and through the network-share model (network_model.h).
//
// The parent loads N values untimed and closes the file; P children open it,
// wait at a common start, and each runs its share of the operations on its own
// share of the values (the store's pointers change with every replace, so a
// value belongs to one process). The time is the wall time from the start to
// the last child's end; the figure, every process's operations per second.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine.h"
#include "shared_bench.h"

namespace dbv::bench {

namespace {

enum class Mix { kRead, kStore, kReplace, kRead90, kRead50 };
enum class SharedPeer { kDbv, kSqliteDelete, kSqliteWal };

const char* Name(Mix m) {
  switch (m) {
    case Mix::kRead: return "read";
    case Mix::kStore: return "store";
    case Mix::kReplace: return "replace";
    case Mix::kRead90: return "read90";
    case Mix::kRead50: return "read50";
  }
  return "?";
}
const char* Name(SharedPeer p) {
  switch (p) {
    case SharedPeer::kDbv: return "dbv";
    case SharedPeer::kSqliteDelete: return "sqlite-delete";
    case SharedPeer::kSqliteWal: return "sqlite";
  }
  return "?";
}
double ReadShare(Mix m) {
  switch (m) {
    case Mix::kRead: return 1.0;
    case Mix::kRead90: return 0.9;
    case Mix::kRead50: return 0.5;
    default: return 0.0;
  }
}

struct SharedCase {
  Mix mix;
  SharedPeer peer;
  int processes;
  std::uint32_t delay_micros;
  bool commit;
  int n;      // values loaded
  int total;  // operations timed, over all processes
};

constexpr std::size_t kValueSize = 100;

std::unique_ptr<Engine> OpenShared(const SharedCase& c, const std::string& dir) {
  switch (c.peer) {
    case SharedPeer::kDbv: return NewDbvEngine(dir, true, false, true, c.delay_micros);
    case SharedPeer::kSqliteDelete: return NewSqliteEngine(dir, false, true, c.delay_micros);
    case SharedPeer::kSqliteWal: return NewSqliteEngine(dir, true, true, c.delay_micros);
  }
  return nullptr;
}

std::string ValueBytes(std::mt19937_64& random) {
  std::string v(kValueSize, '\0');
  for (char& ch : v) ch = static_cast<char>('!' + random() % 90);
  return v;
}

// One child's work; its exit status: 0 when every operation succeeded.
int Child(const SharedCase& c, const std::string& dir, std::vector<Key> keys, int index, int start_fd, int count_fd) {
  std::unique_ptr<Engine> e = OpenShared(c, dir);
  if (!e->set_durable(c.commit)) return 1;
  std::mt19937_64 random(1000 + index);
  const std::string value = ValueBytes(random);
  char go = 0;
  if (read(start_fd, &go, 1) < 0) return 1;  // the start: the parent closes its end
  const std::int64_t calls_before = e->syscalls();
  std::string out;
  const int ops = c.total / c.processes;
  for (int i = 0; i < ops; ++i) {
    Key& key = keys[random() % keys.size()];
    const bool reads = std::uniform_real_distribution<double>(0, 1)(random) < ReadShare(c.mix);
    bool ok;
    if (reads) {
      ok = e->read(key, &out) && out.size() == kValueSize;
    } else if (c.mix == Mix::kStore) {
      Key fresh;
      ok = e->insert(value, &fresh);
    } else {
      ok = e->replace(&key, value);
    }
    if (!ok) return 2;
  }
  const std::int64_t calls = calls_before < 0 ? -1 : e->syscalls() - calls_before;
  if (write(count_fd, &calls, sizeof calls) != sizeof calls) return 1;
  return 0;
}

void RunShared(benchmark::State& state, SharedCase c) {
  std::string dir = g_dir + "/dbv_shared_XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) return state.SkipWithError("no temporary directory");
  std::vector<Key> keys;
  {
    std::unique_ptr<Engine> e = OpenShared(SharedCase{c.mix, c.peer, 1, 0, false, c.n, 0}, dir);
    std::mt19937_64 random(7);
    const std::string value = ValueBytes(random);
    bool ok = e->set_durable(false);
    for (int i = 0; ok && i < c.n; ++i) {
      Key key;
      ok = e->insert(value, &key);
      keys.push_back(std::move(key));
    }
    if (!ok || !e->settle()) {
      std::filesystem::remove_all(dir);
      return state.SkipWithError("setup failed");
    }
  }
  for (auto _ : state) {
    int start[2], counts[2];
    if (pipe(start) != 0 || pipe(counts) != 0) return state.SkipWithError("no pipe");
    std::vector<pid_t> children;
    const std::size_t share = keys.size() / static_cast<std::size_t>(c.processes);
    for (int p = 0; p < c.processes; ++p) {
      std::vector<Key> mine(keys.begin() + static_cast<std::ptrdiff_t>(p * share),
                            keys.begin() + static_cast<std::ptrdiff_t>((p + 1) * share));
      pid_t pid = fork();
      if (pid == 0) {
        close(start[1]);
        close(counts[0]);
        _exit(Child(c, dir, std::move(mine), p, start[0], counts[1]));
      }
      children.push_back(pid);
    }
    close(start[0]);
    close(counts[1]);
    // Every child has opened its file once it waits for the start: give them time to get there.
    usleep(200000);
    const auto begun = std::chrono::steady_clock::now();
    close(start[1]);
    bool ok = true;
    for (pid_t pid : children) {
      int status = 0;
      ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    std::int64_t calls = 0, got = 0;
    while (read(counts[0], &got, sizeof got) == sizeof got) calls = got < 0 || calls < 0 ? -1 : calls + got;
    close(counts[0]);
    if (!ok) {
      state.SkipWithError("an operation failed");
      break;
    }
    state.SetIterationTime(seconds);
    if (calls >= 0) state.counters["syscalls_per_op"] = static_cast<double>(calls) / c.total;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(c.total) * state.iterations());
  std::filesystem::remove_all(dir);
}

}  // namespace

void RegisterShared() {
  auto add = [](const SharedCase& c) {
    std::string name = std::string("shared/") + Name(c.peer) + "/procs:" + std::to_string(c.processes) +
                       "/delay_us:" + std::to_string(c.delay_micros) + "/mix:" + Name(c.mix) +
                       "/commit:" + (c.commit ? "on" : "off");
    benchmark::RegisterBenchmark(name.c_str(), RunShared, c)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  };
  // The network-share model: reads, stores and replaces, commit off.
  for (std::uint32_t delay : {100u, 1000u}) {
    for (Mix m : {Mix::kRead, Mix::kStore, Mix::kReplace}) {
      for (int p : {1, 4}) {
        for (SharedPeer peer : {SharedPeer::kDbv, SharedPeer::kSqliteDelete}) {
          add(SharedCase{m, peer, p, delay, false, 1000, delay == 100 ? 2000 : 400});
        }
      }
    }
  }
  // Four processes on the local disk.
  for (Mix m : {Mix::kRead90, Mix::kRead50}) {
    for (bool commit : {false, true}) {
      for (SharedPeer peer : {SharedPeer::kDbv, SharedPeer::kSqliteDelete, SharedPeer::kSqliteWal}) {
        add(SharedCase{m, peer, 4, 0, commit, 10000, commit ? 800 : 40000});
      }
    }
  }
}

}  // namespace dbv::bench
