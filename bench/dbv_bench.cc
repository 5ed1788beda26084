// dbv_bench: the store, with its journal on and off, against SQLite and LMDB on
// the same workloads over an exclusive file. Each benchmark loads N live values
// untimed, then times its operations; commit-on runs time fewer of them.
//
// Flags besides Google Benchmark's: --large adds N = 10^6 (commit off only);
// --passes=K runs every row K times, the engines alternating within each pass;
// --dir=PATH puts the files there (default: $TMPDIR or /tmp);
// --ops-scale=K times K times as many operations (for a profile of one row);
// --space=PATH runs no benchmark but keeps, in PATH, the store's files after
// growing runs of replaces by another size, for `dbv info` to take apart.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "engine.h"
#include "shared_bench.h"

namespace dbv::bench {

std::string g_dir = "/tmp";

namespace {

// A replace gives the value the size it had or another one; churn releases a
// value and stores a new one, two calls to the store and two transactions to
// every peer.
enum class Workload { kLoad, kReplaceSame, kReplaceOther, kRead, kChurn };
// The journal-only store and SQLite's rollback journal run with commit on only.
enum class Peer { kDbv, kDbvNoJournal, kSqlite, kLmdb, kDbvJournalOnly, kSqliteDelete };

constexpr int kTimedOpsCommitOff = 20000;
constexpr int kTimedOpsCommitOn = 300;
// Reads are cheap enough that fewer of them time little more than the clock.
constexpr int kTimedReads = 100000;

// Times this many times more operations (loads excepted), so that a profile of
// one row is mostly its timed operations rather than its untimed load.
int g_ops_scale = 1;

const char* Name(Workload w) {
  switch (w) {
    case Workload::kLoad: return "load";
    case Workload::kReplaceSame: return "replace-same";
    case Workload::kReplaceOther: return "replace-other";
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
  // `grain`: sizes of replaces by another size rounded up to a multiple of it,
  // as an application that pads its values to size classes would store them.
  explicit Values(bool mixed, std::size_t grain = 1) : mixed_(mixed), grain_(grain), bytes_(8192, '\0') {
    for (char& c : bytes_) c = static_cast<char>('!' + random_() % 90);
  }
  std::string_view next() { return of_size(mixed_ ? mixed_size() : 100); }
  std::string_view of_size(std::size_t size) {
    std::size_t at = random_() % (bytes_.size() - size);
    return std::string_view(bytes_).substr(at, size);
  }
  // Another size than `size`: from the mix, or 50 to 150 bytes about the fixed 100.
  std::string_view other_than(std::size_t size) {
    std::size_t other = size;
    while (other == size) {
      other = mixed_ ? mixed_size() : 50 + random_() % 101;
      other = (other + grain_ - 1) / grain_ * grain_;
    }
    return of_size(other);
  }
  std::size_t pick(std::size_t n) { return random_() % n; }

 private:
  std::size_t mixed_size() {
    return static_cast<std::size_t>(std::exp(std::uniform_real_distribution<double>(kLow, kHigh)(random_)));
  }

  static inline const double kLow = std::log(8.0);
  static inline const double kHigh = std::log(4000.0);
  bool mixed_;
  std::size_t grain_;
  std::string bytes_;
  std::mt19937_64 random_{12345};
};

// A line of /proc/self/status in MiB ("VmHWM:", "VmRSS:").
double StatusMiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
  }
  return 0;
}
// Peak resident memory since the last reset, in MiB. The reset first gives the
// allocator's kept memory back, so that the resident memory it returns is what
// the next engine starts from.
double ResetPeakMemory() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusMiB("VmRSS:");
}
double PeakMemoryMiB() { return StatusMiB("VmHWM:"); }

std::unique_ptr<Engine> Open(Peer peer, const std::string& dir, int n) {
  switch (peer) {
    case Peer::kDbv: return NewDbvEngine(dir, true);
    case Peer::kDbvNoJournal: return NewDbvEngine(dir, false);
    case Peer::kDbvJournalOnly: return NewDbvEngine(dir, true, true);
    case Peer::kSqlite: return NewSqliteEngine(dir);
    case Peer::kSqliteDelete: return NewSqliteEngine(dir, false);
    // LMDB needs its map size up front: 8 KiB a value plus 256 MiB, or 276,627,456 bytes for n =
    // 1000. The cast comes before the product because 1,000,000 * 8192 does not fit in 32 bits.
    case Peer::kLmdb: return NewLmdbEngine(dir, static_cast<std::uint64_t>(n) * 8192 + (std::uint64_t{1} << 28));
  }
  return nullptr;
}

struct Live {
  // Reserved whole up front: a list growing by doubling would hold its old and
  // new buffers at once and count half its size again in the peak memory.
  explicit Live(int n) {
    keys.reserve(static_cast<std::size_t>(n));
    sizes.reserve(static_cast<std::size_t>(n));
  }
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
  double own_MiB() const {
    return static_cast<double>(keys.capacity() * sizeof(Key) + sizes.capacity() * sizeof(std::uint32_t)) / (1 << 20);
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
  std::string_view v;
  switch (c.workload) {
    case Workload::kRead: return e.read(live.keys[i], out) && out->size() == live.sizes[i];
    case Workload::kReplaceSame: v = values.of_size(live.sizes[i]); break;
    case Workload::kReplaceOther: v = values.other_than(live.sizes[i]); break;
    default: v = values.next(); break;
  }
  live.resize(i, v.size());
  return c.workload == Workload::kChurn ? e.renew(&live.keys[i], v) : e.replace(&live.keys[i], v);
}

// Stores `count` new values untimed, commit off. False on any failure.
bool Preload(Engine& engine, Values& values, Live& live, int count) {
  bool ok = engine.set_durable(false);
  for (int i = 0; ok && i < count; ++i) {
    Key key;
    std::string_view v = values.next();
    ok = engine.insert(v, &key);
    live.add(std::move(key), v.size());
  }
  return ok;
}

// A load times all N with commit off (or the last few hundred with commit on);
// a read makes nothing durable, so it is timed over as many reads with commit
// on, or the row would time the first reads after the load, the caches still
// cold, for every engine alike.
int TimedOps(const Case& c) {
  if (c.workload == Workload::kLoad) return c.commit ? std::min(kTimedOpsCommitOn, c.n) : c.n;
  if (c.workload == Workload::kRead) return kTimedReads * g_ops_scale;
  return (c.commit ? kTimedOpsCommitOn : kTimedOpsCommitOff) * g_ops_scale;
}

void Run(benchmark::State& state, Case c) {
  std::string dir = g_dir + "/dbv_bench_XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) return state.SkipWithError("no temporary directory");
  double resident_before = ResetPeakMemory();
  double list_MiB = 0;
  {
    std::unique_ptr<Engine> engine = Open(c.peer, dir, c.n);
    Values values(c.mixed_sizes);
    Live live(c.n);
    std::string out;
    int timed = TimedOps(c);
    // Untimed: the live values the timed operations find (for a load, all but those it times).
    int preload = c.workload == Workload::kLoad ? c.n - timed : c.n;
    bool ok = Preload(*engine, values, live, preload);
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
    list_MiB = live.own_MiB();
    engine.reset();
  }
  double peak = PeakMemoryMiB();
  state.counters["peak_MiB"] = peak;
  // The engine's own: the peak over the resident memory it started from, less
  // the benchmark's list of live keys and sizes.
  state.counters["engine_MiB"] = std::max(0.0, peak - resident_before - list_MiB);
  std::filesystem::remove_all(dir);
}

void Register(bool large, int passes) {
  std::vector<int> sizes = {1000, 10000, 100000};
  if (large) sizes.push_back(1000000);
  for (Workload w :
       {Workload::kLoad, Workload::kReplaceSame, Workload::kReplaceOther, Workload::kRead, Workload::kChurn}) {
    for (int n : sizes) {
      for (bool mixed : {false, true}) {
        for (bool commit : {false, true}) {
          if (commit && n > 100000) continue;
          for (int pass = 1; pass <= passes; ++pass) {
            for (Peer p : {Peer::kDbv, Peer::kDbvNoJournal, Peer::kSqlite, Peer::kLmdb, Peer::kDbvJournalOnly,
                           Peer::kSqliteDelete}) {
              if (!commit && (p == Peer::kDbvJournalOnly || p == Peer::kSqliteDelete)) continue;
              Case c{w, p, n, mixed, commit};
              std::string name = std::string(Name(w)) + "/" + Name(p) + "/n:" + std::to_string(n) +
                                 "/size:" + (mixed ? "8-4000" : "100") + "/commit:" + (commit ? "on" : "off") +
                                 "/pass:" + std::to_string(pass);
              benchmark::RegisterBenchmark(name.c_str(), Run, c)
                  ->Iterations(TimedOps(c))
                  ->UseRealTime()
                  ->Unit(benchmark::kMicrosecond);
            }
          }
        }
      }
    }
  }
}

// The free space that replaces leave: for each series, files of N values after
// growing numbers of replaces, each run from a fresh file with the same seed,
// closed and moved to `out` as <series>-<replaces>.DBV, its name and live
// payload printed. False on any failure.
bool KeepSpaceFiles(const std::string& out, int n) {
  struct Series {
    const char* name;
    bool mixed;
    Workload workload;
    std::size_t grain;
  };
  for (const Series& series :
       {Series{"100-other", false, Workload::kReplaceOther, 1},
        Series{"8-4000-other", true, Workload::kReplaceOther, 1}, Series{"100-same", false, Workload::kReplaceSame, 1},
        Series{"100-other-by16", false, Workload::kReplaceOther, 16}}) {
    for (int replaces : {0, 10000, 25000, 50000, 100000, 200000, 400000}) {
      std::string dir = g_dir + "/dbv_space_XXXXXX";
      if (mkdtemp(dir.data()) == nullptr) return false;
      std::unique_ptr<Engine> engine = NewDbvEngine(dir, true);
      Values values(series.mixed, series.grain);
      Live live(n);
      bool ok = Preload(*engine, values, live, n);
      Case c{series.workload, Peer::kDbv, n, series.mixed, false};
      std::string unused;
      for (int i = 0; ok && i < replaces; ++i) ok = OneOp(c, *engine, values, live, &unused);
      ok = ok && engine->file_bytes() > 0;
      engine.reset();
      std::string name = out + "/" + series.name + "-" + std::to_string(replaces) + ".DBV";
      std::error_code error;
      std::filesystem::rename(dir + "/BENCH.DBV", name, error);
      std::filesystem::remove_all(dir);
      if (!ok || error) return false;
      std::cout << name << " " << live.payload << "\n";
    }
  }
  return true;
}

}  // namespace

}  // namespace dbv::bench

int main(int argc, char** argv) {
  bool large = false;
  int passes = 1;
  const char* space = nullptr;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--large") == 0) {
      large = true;
    } else if (std::strncmp(argv[i], "--dir=", 6) == 0) {
      dbv::bench::g_dir = argv[i] + 6;
    } else if (std::strncmp(argv[i], "--passes=", 9) == 0) {
      passes = std::max(1, std::atoi(argv[i] + 9));
    } else if (std::strncmp(argv[i], "--ops-scale=", 12) == 0) {
      dbv::bench::g_ops_scale = std::max(1, std::atoi(argv[i] + 12));
    } else if (std::strncmp(argv[i], "--space=", 8) == 0) {
      space = argv[i] + 8;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && dbv::bench::g_dir == "/tmp") dbv::bench::g_dir = tmp;
  if (space != nullptr) return dbv::bench::KeepSpaceFiles(space, 100000) ? 0 : 1;
  int count = static_cast<int>(rest.size());
  dbv::bench::Register(large, passes);
  dbv::bench::RegisterShared();
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
