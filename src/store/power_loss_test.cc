// A workload of a few hundred operations runs once with every change of its
// files logged; then a power failure is cut at many points of the log, each
// sector written since its file's last commit holding one of its versions.
// After every cut the next store opens the file: every value an operation
// reported committed must read back byte for byte, the operation cut in the
// middle must be wholly there or wholly absent, and the file must be sound.
// With the default commit the file alone, without its journal, must hold
// every committed value too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>

#include "dbv/store.h"
#include "store/journal/journal_record.h"
#include "testing/fake_clock.h"
#include "testing/fault_files.h"
#include "testing/memory_files.h"
#include "testing/temp_store.h"
#include "tools/verify/verify.h"

namespace dbv::testing {
namespace {

const char kFile[] = "/power/P.DBV";
const std::string kBlank(6, ' ');
constexpr int kKeys = 10;

enum class Pattern { kJournalOn, kToggled, kTwoWriters };

struct Config {
  const char* name;
  bool shared;
  bool journal_only;  // the commit that makes only the journal durable
  Pattern pattern;
};

enum class Kind { kPut, kDelete, kToggle, kReopen };
struct Step {
  Kind kind;
  int writer = 0;
  int key = 0;
  std::string value;
};

std::vector<Step> Workload(const Config& c, int count) {
  std::mt19937 rng(20261222u + static_cast<unsigned>(count));
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) {
    if (c.pattern == Pattern::kToggled && i % 23 == 22) {
      steps.push_back({Kind::kToggle, 0, 0, {}});
      continue;
    }
    if (i % 200 == 199) {
      steps.push_back({Kind::kReopen, 0, 0, {}});
      continue;
    }
    Step s{rng() % 6 == 0 ? Kind::kDelete : Kind::kPut, 0, 0, {}};
    s.writer = c.pattern == Pattern::kTwoWriters ? static_cast<int>(rng() % 2) : 0;
    s.key = static_cast<int>(rng() % kKeys);
    // Large values now and then, so that an exclusive chain outgrows its limit and starts again.
    const unsigned r = rng() % 20;
    std::size_t length = r < 12 ? 1 + rng() % 200 : r < 17 ? 200 + rng() % 4000 : 20000 + rng() % 40000;
    std::string v(length, '\0');
    for (std::size_t k = 0; k < length; ++k) v[k] = static_cast<char>('A' + (i * 7 + k * 13) % 53);
    s.value = std::move(v);
    steps.push_back(std::move(s));
  }
  return steps;
}

// What the clean run reported, and where in the log each step began and returned.
struct Done {
  std::size_t started = 0, returned = 0;
  bool journal = true;  // whether the step's writer had the journal on
  std::string old_pointer, new_pointer;
};

class Writer {
 public:
  Writer(Files& files, const Config& c, bool journal) : store_(files, memory_, clock_) {
    if (c.journal_only) call("V_JCOMMIT", {L(true)});
    if (!journal) call("V_JOURNAL", {L(false)});
    shared_ = c.shared;
  }
  Item call(std::string_view name, std::vector<Item> args = {}) { return store_.call(name, std::move(args)); }
  int error() const { return store_.last_error(); }
  void open() { call("V_USE", {C(kFile), C("P"), Nil(), L(!shared_)}); }

 private:
  Memory memory_;
  FakeClock clock_;
  Store store_;
  bool shared_ = false;
};

struct Run {
  std::vector<Step> steps;
  std::vector<Done> done;
  std::vector<PowerEvent> log;
};

Run RunClean(const Config& c, int count) {
  Run run;
  run.steps = Workload(c, count);
  MemoryFiles memory;
  FaultFiles faults(memory);
  faults.keep_power_log(true);
  std::vector<std::unique_ptr<Writer>> writers;
  writers.push_back(std::make_unique<Writer>(faults, c, true));
  if (c.pattern == Pattern::kTwoWriters) writers.push_back(std::make_unique<Writer>(faults, c, false));
  for (auto& w : writers) {
    w->open();
    EXPECT_EQ(w->error(), 0) << c.name << ": open";
  }
  std::vector<std::string> pointers(kKeys, kBlank);
  bool journal = true;
  for (const Step& s : run.steps) {
    Done d;
    d.started = faults.power_log().size();
    Writer& w = *writers[static_cast<std::size_t>(s.writer)];
    d.journal = s.writer == 0 && journal;
    std::string& p = pointers[static_cast<std::size_t>(s.key)];
    switch (s.kind) {
      case Kind::kToggle:
        journal = !journal;
        w.call("V_JOURNAL", {L(journal)});
        break;
      case Kind::kReopen:
        for (auto& other : writers) other->call("V_CLOSEALL");
        for (auto& other : writers) other->open();
        break;
      case Kind::kDelete:
        d.old_pointer = p;
        w.call("V_DELETE", {C(p)});
        p = kBlank;
        break;
      case Kind::kPut:
        d.old_pointer = p;
        p = w.call("V_REP", {C(s.value), C(p)}).text();
        d.new_pointer = p;
        break;
    }
    EXPECT_EQ(w.error(), 0) << c.name << ": step " << run.done.size();
    d.returned = faults.power_log().size();
    run.done.push_back(d);
  }
  writers.clear();
  run.log = faults.power_log();
  return run;
}

struct Tally {
  int cuts = 0, lost = 0, damaged = 0, alone_lost = 0;
  int unprotected = 0, unprotected_damaged = 0;  // cuts inside a step without the journal
  std::string first;
};

// The values the steps that returned before event `at` reported, and the step
// cut in the middle (or -1).
struct Expected {
  std::vector<std::string> pointers = std::vector<std::string>(kKeys, kBlank);
  std::vector<const std::string*> values = std::vector<const std::string*>(kKeys, nullptr);
  int cut_step = -1;
};

Expected ExpectedAt(const Run& run, std::size_t at) {
  Expected e;
  for (std::size_t i = 0; i < run.steps.size(); ++i) {
    const Done& d = run.done[i];
    if (d.returned > at) {
      if (d.started < at) e.cut_step = static_cast<int>(i);
      break;
    }
    const Step& s = run.steps[i];
    auto k = static_cast<std::size_t>(s.key);
    if (s.kind == Kind::kPut) {
      e.pointers[k] = d.new_pointer;
      e.values[k] = &s.value;
    } else if (s.kind == Kind::kDelete) {
      e.pointers[k] = kBlank;
      e.values[k] = nullptr;
    }
  }
  return e;
}

// Opens what the cut left and checks it; "" when all holds, else what failed.
// The key of the step cut in the middle is skipped when `cut_key_unchecked`:
// without the journal that step's writes may be half done.
std::string CheckSurvivors(const Run& run, const Expected& e, const std::map<std::string, std::string>& files,
                           bool with_journal, bool cut_key_unchecked, tools::Report* report) {
  MemoryFiles memory;
  for (const auto& [path, bytes] : files) {
    if (!with_journal && path != kFile) continue;
    memory.bytes(path).assign(bytes.begin(), bytes.end());
  }
  Memory host;
  FakeClock clock;
  std::ostringstream out;
  {
    Store s(memory, host, clock);
    Frame use = Frame::Of({C(kFile), C("P"), Nil(), L(true)});
    s.call("V_USE", use);
    if (use.result().number() != 1) return "the file does not open: " + std::to_string(s.last_error());
    const int cut_key = e.cut_step >= 0 ? run.steps[static_cast<std::size_t>(e.cut_step)].key : -1;
    const bool cut_has_value =
        e.cut_step >= 0 && (run.steps[static_cast<std::size_t>(e.cut_step)].kind == Kind::kPut ||
                            run.steps[static_cast<std::size_t>(e.cut_step)].kind == Kind::kDelete);
    for (int k = 0; k < kKeys; ++k) {
      if (e.values[static_cast<std::size_t>(k)] == nullptr) continue;
      if (cut_has_value && k == cut_key && cut_key_unchecked) continue;
      Frame get = Frame::Of({C(e.pointers[static_cast<std::size_t>(k)])});
      s.call("V_RETRIEVE", get);
      const bool same = get.result().text() == *e.values[static_cast<std::size_t>(k)];
      // The operation cut in the middle may have released the old value.
      if (!same && !(cut_has_value && k == cut_key && s.last_error() != 0)) {
        out << "key " << k << " lost (error " << s.last_error() << ", read " << get.result().text().size()
            << " bytes for " << e.values[static_cast<std::size_t>(k)]->size() << "; cut step " << e.cut_step;
        if (e.cut_step >= 0) {
          const Step& cs = run.steps[static_cast<std::size_t>(e.cut_step)];
          out << " kind " << static_cast<int>(cs.kind) << " key " << cs.key << " journal "
              << run.done[static_cast<std::size_t>(e.cut_step)].journal;
        }
        std::size_t diff = 0;
        const std::string& want = *e.values[static_cast<std::size_t>(k)];
        const std::string got = get.result().text();
        while (diff < got.size() && diff < want.size() && got[diff] == want[diff]) ++diff;
        out << " first difference at " << diff << ")";
        return out.str();
      }
    }
  }
  if (report != nullptr) *report = tools::verify_dbv(memory.bytes(kFile));
  return "";
}

Tally Sweep(const Config& c, int count, int stride, int seeds) {
  const Run run = RunClean(c, count);
  Tally t;
  PowerCut model({});
  std::size_t applied = 0;
  for (std::size_t at = 1; at <= run.log.size(); at += static_cast<std::size_t>(stride)) {
    while (applied < at) model.apply(run.log[applied++]);
    const Expected e = ExpectedAt(run, at);
    for (int seed = 0; seed < seeds; ++seed) {
      ++t.cuts;
      const auto files = model.survivors(at * 7919u + static_cast<std::uint64_t>(seed));
      tools::Report report;
      const bool unprotected = e.cut_step >= 0 && !run.done[static_cast<std::size_t>(e.cut_step)].journal;
      std::string failure = CheckSurvivors(run, e, files, true, unprotected, &report);
      std::size_t live = 0;
      for (const auto* v : e.values) live += v != nullptr;
      t.unprotected += unprotected;
      if (failure.empty() && unprotected) {
        // Without the journal a cut step may leave the tree half changed.
        if (!report.sound()) ++t.unprotected_damaged;
      } else if (failure.empty()) {
        if (!report.sound()) {
          ++t.damaged;
          failure = "damaged: " + report.findings.front().sentence;
        } else {
          std::size_t low = live, high = live;
          if (e.cut_step >= 0) {
            const Step& s = run.steps[static_cast<std::size_t>(e.cut_step)];
            const bool had = e.values[static_cast<std::size_t>(s.key)] != nullptr;
            if (s.kind == Kind::kPut && !had) high = live + 1;
            if (s.kind == Kind::kDelete && had) low = live - 1;
          }
          if (report.value_blocks < low || report.value_blocks > high) {
            ++t.damaged;
            failure = std::to_string(report.value_blocks) + " value blocks for " + std::to_string(live);
          }
        }
      } else {
        ++t.lost;
      }
      if (!c.journal_only) {
        std::string alone = CheckSurvivors(run, e, files, false, true, nullptr);
        if (!alone.empty()) {
          ++t.alone_lost;
          if (failure.empty()) failure = "without the journal: " + alone;
        }
      }
      if (!failure.empty() && t.first.empty()) {
        t.first = "cut at event " + std::to_string(at) + " of " + std::to_string(run.log.size()) + " seed " +
                  std::to_string(seed) + ": " + failure;
      }
    }
  }
  return t;
}

const Config kConfigs[] = {
    {"ExclusiveJournal", false, false, Pattern::kJournalOn},
    {"SharedJournal", true, false, Pattern::kJournalOn},
    {"ExclusiveToggled", false, false, Pattern::kToggled},
    {"SharedToggled", true, false, Pattern::kToggled},
    {"SharedTwoWriters", true, false, Pattern::kTwoWriters},
    {"ExclusiveJournalOnly", false, true, Pattern::kJournalOn},
    {"SharedJournalOnly", true, true, Pattern::kJournalOn},
    {"ExclusiveToggledJournalOnly", false, true, Pattern::kToggled},
    {"SharedTwoWritersJournalOnly", true, true, Pattern::kTwoWriters},
};

void PrintTo(const Config& c, std::ostream* os) { *os << c.name; }

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

class PowerLoss : public ::testing::TestWithParam<Config> {};

TEST_P(PowerLoss, EveryCommittedValueSurvivesACutAndTheFileStaysSound) {
  const Config& c = GetParam();
  // DBV_POWERLOSS_OPS, _STRIDE and _SEEDS make the sweep longer (scripts/powerloss).
  const int ops = EnvInt("DBV_POWERLOSS_OPS", 260);
  const int stride = EnvInt("DBV_POWERLOSS_STRIDE", 2);
  const int seeds = EnvInt("DBV_POWERLOSS_SEEDS", 1);
  const Tally t = Sweep(c, ops, stride, seeds);
  std::cout << c.name << ": " << t.cuts << " cuts, " << t.lost << " lost a committed value, " << t.damaged
            << " damaged, " << t.alone_lost << " lost in the file alone; " << t.unprotected
            << " cut a step without the journal, " << t.unprotected_damaged << " of them damaged\n";
  RecordProperty("cuts", t.cuts);
  EXPECT_GT(t.cuts, 100);
  EXPECT_EQ(t.lost, 0) << t.first;
  EXPECT_EQ(t.damaged, 0) << t.first;
  EXPECT_EQ(t.alone_lost, 0) << t.first;
}

// A second power failure while the next open applies what the first left:
// recovery marks the chain before it writes, so that a file it left half
// written is matched again. Every cut of the recovery's own changes must keep
// what the first cut kept.
Tally SweepRecovery(const Config& c, int count, int stride) {
  const Run run = RunClean(c, count);
  Tally t;
  PowerCut model({});
  std::size_t applied = 0;
  const std::string journal = std::string(kFile).substr(0, std::string(kFile).size() - 4) + ".DBJ";
  for (std::size_t at = 1; at <= run.log.size(); at += static_cast<std::size_t>(stride)) {
    while (applied < at) model.apply(run.log[applied++]);
    const Expected e = ExpectedAt(run, at);
    const auto first = model.survivors(at * 7919u);
    auto j = first.find(journal);
    if (j == first.end() || journal::decode_records(j->second).empty()) continue;
    // The recovery, logged.
    MemoryFiles left;
    for (const auto& [path, bytes] : first) left.bytes(path).assign(bytes.begin(), bytes.end());
    FaultFiles faults(left);
    faults.keep_power_log(true);
    {
      Memory host;
      FakeClock clock;
      Store s(faults, host, clock);
      s.call("V_USE", {C(kFile), C("P"), Nil(), L(true)});
      faults.power_off();
    }
    PowerCut second(first);
    const std::vector<PowerEvent>& log = faults.power_log();
    for (std::size_t k = 0; k <= log.size(); ++k) {
      if (k > 0) second.apply(log[k - 1]);
      for (std::uint64_t seed = 0; seed < 2; ++seed) {
        ++t.cuts;
        tools::Report report;
        const bool unprotected = e.cut_step >= 0 && !run.done[static_cast<std::size_t>(e.cut_step)].journal;
        std::string failure = CheckSurvivors(run, e, second.survivors(k * 31u + seed), true, unprotected, &report);
        if (failure.empty() && !unprotected && !report.sound()) {
          ++t.damaged;
          failure = "damaged: " + report.findings.front().sentence;
        } else if (!failure.empty()) {
          ++t.lost;
        }
        if (!failure.empty() && t.first.empty()) {
          t.first = "first cut at event " + std::to_string(at) + ", second at " + std::to_string(k) + " of the " +
                    std::to_string(log.size()) + " of the recovery, seed " + std::to_string(seed) + ": " + failure;
        }
      }
    }
  }
  return t;
}

class PowerLossInRecovery : public ::testing::TestWithParam<Config> {};

TEST_P(PowerLossInRecovery, EveryCommittedValueSurvivesASecondCutWhileTheFirstIsRecovered) {
  const Config& c = GetParam();
  const Tally t = SweepRecovery(c, EnvInt("DBV_POWERLOSS_OPS", 120), EnvInt("DBV_POWERLOSS_STRIDE", 5));
  std::cout << c.name << ": " << t.cuts << " second cuts, " << t.lost << " lost a committed value, " << t.damaged
            << " damaged\n";
  EXPECT_GT(t.cuts, 20);
  EXPECT_EQ(t.lost, 0) << t.first;
  EXPECT_EQ(t.damaged, 0) << t.first;
}

INSTANTIATE_TEST_SUITE_P(Modes, PowerLossInRecovery, ::testing::ValuesIn(kConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Modes, PowerLoss, ::testing::ValuesIn(kConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dbv::testing
