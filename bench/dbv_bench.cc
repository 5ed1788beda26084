// dbv_bench: the store, with its journal on and off, against SQLite and LMDB on
// the same workloads over an exclusive file. Each benchmark loads N live values
// untimed, then times its operations; commit-on runs time fewer of them.
//
// Flags besides Google Benchmark's: --large adds N = 10^6 (commit off only);
// --dir=PATH puts the files there (default: $TMPDIR or /tmp).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine.h"
#include "shared_bench.h"

namespace dbv::bench {

std::string g_dir = "/tmp";

namespace {

enum class Workload { kLoad, kReplace, kRead, kChurn };
// The journal-only store and SQLite's rollback journal run with commit on only.
enum class Peer { kDbv, kDbvNoJournal, kSqlite, kLmdb, kDbvJournalOnly, kSqliteDelete };

constexpr int kTimedOpsCommitOff = 20000;
constexpr int kTimedOpsCommitOn = 300;

const char* Name(Workload w) {
  switch (w) {
    case Workload::kLoad: return "load";
    case Workload::kReplace: return "replace";
    case Workload::kRead: return "read";
    case Workload::kChurn: return "churn";
  }
  return "?";
}
const char* Name(Peer p) {
  switch (p) {
    case Peer::kDbv: return "dbv";
    case Peer::kDbvNoJournal: return "dbv-nojournal";
    case Peer::kSqlite: return "sqlite";
    case Peer::kLmdb: return "lmdb";
    case Peer::kDbvJournalOnly: return "dbv-journalonly";
    case Peer::kSqliteDelete: return "sqlite-delete";
  }
  return "?";
}

struct Case {
  Workload workload;
  Peer peer;
  int n;
  bool mixed_sizes;  // log-uniform 8..4000 bytes, else 100
  bool commit;
};

// Value sizes and the bytes they are cut from, the same for every peer.
class Values {
 public:
  explicit Values(bool mixed) : mixed_(mixed), bytes_(8192, '\0') {
    for (char& c : bytes_) c = static_cast<char>('!' + random_() % 90);
  }
  std::string_view next() {
    std::size_t size = 100;
    if (mixed_) size = static_cast<std::size_t>(std::exp(std::uniform_real_distribution<double>(kLow, kHigh)(random_)));
    std::size_t at = random_() % (bytes_.size() - size);
    return std::string_view(bytes_).substr(at, size);
  }
  std::size_t pick(std::size_t n) { return random_() % n; }
  double unit() { return std::uniform_real_distribution<double>(0, 1)(random_); }

 private:
  static inline const double kLow = std::log(8.0);
  static inline const double kHigh = std::log(4000.0);
  bool mixed_;
  std::string bytes_;
  std::mt19937_64 random_{12345};
};

// Peak resident memory since the last reset, in MiB.
void ResetPeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}
double PeakMemoryMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

std::unique_ptr<Engine> Open(Peer peer, const std::string& dir, int n) {
  switch (peer) {
    case Peer::kDbv: return NewDbvEngine(dir, true);
    case Peer::kDbvNoJournal: return NewDbvEngine(dir, false);
    case Peer::kDbvJournalOnly: return NewDbvEngine(dir, true, true);
    case Peer::kSqlite: return NewSqliteEngine(dir);
    case Peer::kSqliteDelete: return NewSqliteEngine(dir, false);
    case Peer::kLmdb: return NewLmdbEngine(dir, static_cast<std::uint64_t>(n) * 8192 + (std::uint64_t{1} << 28));
  }
  return nullptr;
}

struct Live {
  std::vector<Key> keys;
  std::vector<std::uint32_t> sizes;
  std::uint64_t payload = 0;
  void add(Key key, std::size_t size) {
    keys.push_back(std::move(key));
    sizes.push_back(static_cast<std::uint32_t>(size));
    payload += size;
  }
  void resize(std::size_t i, std::size_t size) {
    payload = payload - sizes[i] + size;
    sizes[i] = static_cast<std::uint32_t>(size);
  }
};

bool OneOp(const Case& c, Engine& e, Values& values, Live& live, std::string* out) {
  if (c.workload == Workload::kLoad) {
    std::string_view v = values.next();
    Key key;
    if (!e.insert(v, &key)) return false;
    live.add(std::move(key), v.size());
    return true;
  }
  std::size_t i = values.pick(live.keys.size());
  double roll = c.workload == Workload::kReplace ? 0.0 : c.workload == Workload::kRead ? 1.0 : values.unit();
  if (roll < 0.5) {
    std::string_view v = values.next();
    live.resize(i, v.size());
    return e.replace(&live.keys[i], v);
  }
  if (roll < 0.75) {
    std::string_view v = values.next();
    live.resize(i, v.size());
    return e.renew(&live.keys[i], v);
  }
  return e.read(live.keys[i], out) && out->size() == live.sizes[i];
}

void Run(benchmark::State& state, Case c) {
  std::string dir = g_dir + "/dbv_bench_XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) return state.SkipWithError("no temporary directory");
  ResetPeakMemory();
  {
    std::unique_ptr<Engine> engine = Open(c.peer, dir, c.n);
    Values values(c.mixed_sizes);
    Live live;
    std::string out;
    int timed = c.commit ? kTimedOpsCommitOn : kTimedOpsCommitOff;
    if (c.workload == Workload::kLoad) timed = std::min(timed, c.n);
    // Untimed: the live values the timed operations find (for a load, all but those it times).
    int preload = c.workload == Workload::kLoad ? c.n - timed : c.n;
    bool ok = engine->set_durable(false);
    for (int i = 0; ok && i < preload; ++i) {
      Key key;
      std::string_view v = values.next();
      ok = engine->insert(v, &key);
      live.add(std::move(key), v.size());
    }
    ok = ok && engine->settle() && engine->set_durable(c.commit);
    if (!ok) {
      std::filesystem::remove_all(dir);
      return state.SkipWithError("setup failed");
    }
    std::int64_t calls_before = engine->syscalls();
    std::int64_t syncs_before = engine->data_syncs();
    for (auto _ : state) {
      if (!OneOp(c, *engine, values, live, &out)) {
        state.SkipWithError("operation failed");
        break;
      }
    }
    std::int64_t calls = engine->syscalls() - calls_before;
    std::int64_t syncs = engine->data_syncs() - syncs_before;
    state.SetItemsProcessed(state.iterations());
    if (syncs_before >= 0 && state.iterations() > 0) {
      state.counters["fdatasync_per_op"] = static_cast<double>(syncs) / static_cast<double>(state.iterations());
    }
    if (calls >= 0 && state.iterations() > 0) {
      state.counters["syscalls_per_op"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
    }
    std::uint64_t bytes = engine->file_bytes();
    state.counters["file_per_payload"] = live.payload == 0 ? 0 : static_cast<double>(bytes) / live.payload;
    state.counters["file_per_live"] =
        live.payload == 0 ? 0 : static_cast<double>(bytes) / (live.payload + 12.0 * live.keys.size());
    state.counters["live_values"] = static_cast<double>(live.keys.size());
    engine.reset();
  }
  state.counters["peak_MiB"] = PeakMemoryMiB();
  std::filesystem::remove_all(dir);
}

void Register(bool large) {
  std::vector<int> sizes = {1000, 10000, 100000};
  if (large) sizes.push_back(1000000);
  for (Workload w : {Workload::kLoad, Workload::kReplace, Workload::kRead, Workload::kChurn}) {
    for (int n : sizes) {
      for (bool mixed : {false, true}) {
        for (bool commit : {false, true}) {
          if (commit && n > 100000) continue;
          for (Peer p : {Peer::kDbv, Peer::kDbvNoJournal, Peer::kSqlite, Peer::kLmdb, Peer::kDbvJournalOnly,
                         Peer::kSqliteDelete}) {
            if (!commit && (p == Peer::kDbvJournalOnly || p == Peer::kSqliteDelete)) continue;
            Case c{w, p, n, mixed, commit};
            std::string name = std::string(Name(w)) + "/" + Name(p) + "/n:" + std::to_string(n) +
                               "/size:" + (mixed ? "8-4000" : "100") + "/commit:" + (commit ? "on" : "off");
            // A read makes nothing durable: with commit on it is timed over as many
            // reads as with commit off, or the row would time the first few hundred
            // reads after the load, the caches still cold, for every engine alike.
            int timed = commit && w != Workload::kRead ? kTimedOpsCommitOn : kTimedOpsCommitOff;
            if (w == Workload::kLoad) timed = commit ? std::min(timed, n) : n;
            benchmark::RegisterBenchmark(name.c_str(), Run, c)
                ->Iterations(timed)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
          }
        }
      }
    }
  }
}

}  // namespace

}  // namespace dbv::bench

int main(int argc, char** argv) {
  bool large = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--large") == 0) {
      large = true;
    } else if (std::strncmp(argv[i], "--dir=", 6) == 0) {
      dbv::bench::g_dir = argv[i] + 6;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && dbv::bench::g_dir == "/tmp") dbv::bench::g_dir = tmp;
  int count = static_cast<int>(rest.size());
  dbv::bench::Register(large);
  dbv::bench::RegisterShared();
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
