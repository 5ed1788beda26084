// Every allocation a fixed sequence of entry-point calls makes, failed in
// turn: the global operator new of this binary throws std::bad_alloc at the
// Nth allocation made inside a store call, as an exhausted heap would. The
// call must report a code and leave nothing half done: every value stored
// before reads back, the failed operation is wholly absent, the file is
// sound, and the store goes on working.
//
// The replaced operator new lives in this binary alone (dbv_allocation_tests),
// so that no other test pays for its count.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "dbv/store.h"
#include "host/read_cache.h"
#include "store/state/bytes.h"
#include "store/state/errors.h"
#include "testing/temp_store.h"
#include "tools/verify/verify.h"

namespace {
// Counted and failed per thread: only the thread that arms it sees a failure.
thread_local bool t_counting = false;
thread_local std::uint64_t t_seen = 0;
thread_local std::uint64_t t_fail_at = 0;  // 0: never
thread_local bool t_persistent = false;    // every allocation from t_fail_at on fails
thread_local bool t_fired = false;

void* allocate(std::size_t n) {
  if (t_counting && (++t_seen == t_fail_at || (t_persistent && t_fail_at != 0 && t_seen > t_fail_at))) {
    t_fired = true;
    throw std::bad_alloc();
  }
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* allocate_or_null(std::size_t n) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate_or_null(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate_or_null(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace dbv::testing {
namespace {

// Counts the allocations made while it lives, on from `seen`, failing the
// `fail_at`th (0: none).
class Counting {
 public:
  explicit Counting(std::uint64_t fail_at, std::uint64_t seen = 0) {
    t_seen = seen;
    t_fail_at = fail_at;
    t_fired = false;
    t_counting = true;
  }
  ~Counting() { t_counting = false; }
  Counting(const Counting&) = delete;
  Counting& operator=(const Counting&) = delete;
};

// A hook that counts a few allocations made while armed, so that a sweep
// never passes because nothing was counted.
TEST(FailingAllocation, TheHookCountsAndFailsOnlyWhileArmed) {
  {
    Counting counting(0);
    auto kept = std::make_unique<std::string>(100, 'x');  // the string and its bytes
    EXPECT_EQ(t_seen, 2u);
  }
  {
    Counting counting(2);
    auto first = std::make_unique<int>(1);
    EXPECT_THROW((void)std::make_unique<int>(2), std::bad_alloc);
    EXPECT_TRUE(t_fired);
    auto third = std::make_unique<int>(3);
  }
  auto after = std::make_unique<int>(4);
  EXPECT_EQ(t_seen, 3u);  // the failed one counts
}

// The read cache under a failing allocation: whatever it answers afterwards
// is the bytes last written, never older ones (the handle writes the file
// first, then the cache).
TEST(FailingAllocation, TheReadCacheNeverAnswersWithBytesOlderThanTheLastWrite) {
  constexpr std::uint32_t kFile = 64 * host::ReadCache::kPage;
  for (const bool partial : {false, true}) {
    int stale = 0;
    std::uint64_t nth = 1;
    for (;; ++nth) {
      std::string file(kFile, '\0');
      for (std::uint32_t i = 0; i < kFile; ++i) file[i] = static_cast<char>(i * 7 + i / 512);
      // Small enough that fills and writes push runs out: every path that allocates is taken.
      host::ReadCache cache = partial ? host::ReadCache(4, 64) : host::ReadCache(4);
      auto load = [&](std::uint32_t offset, std::uint32_t count) {
        const std::uint32_t start = offset / host::ReadCache::kPage * host::ReadCache::kPage;
        const std::uint32_t got = std::min(2 * host::ReadCache::kPage, kFile - start);
        std::uint8_t* pages = cache.scratch(got);
        std::memcpy(pages, file.data() + start, got);
        cache.fill(start, pages, got, offset, count);
      };
      try {
        Counting counting(nth);
        std::uint32_t at = 0;
        for (int round = 0; round < 40; ++round, at = (at * 37 + 4099) % (kFile - 600)) {
          load(at, 16);
          std::uint8_t out[300];
          if (!cache.read(at + 16, out, sizeof out)) load(at + 16, sizeof out);
          const std::string bytes(round % 3 == 0 ? 520 : 40, static_cast<char>('A' + round));
          file.replace(at + 3, bytes.size(), bytes);
          cache.write(at + 3, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      static_cast<std::uint32_t>(bytes.size()), true);
        }
      } catch (const std::bad_alloc&) {
        // A read that could not be served; a write's bytes are in the file all the same.
      }
      if (!t_fired) break;
      for (std::uint32_t offset = 0; offset + 512 <= kFile; offset += 256) {
        std::uint8_t out[512];
        if (cache.read(offset, out, sizeof out) && std::memcmp(out, file.data() + offset, sizeof out) != 0) {
          ++stale;
          break;
        }
      }
    }
    EXPECT_GT(nth, 20u);
    EXPECT_EQ(stale, 0) << (partial ? "runs" : "whole pages") << ", " << nth - 1 << " allocations";
  }
}

const std::string kBlank(6, ' ');

// An addressed record of 64 bytes without a variable part or buffer.
std::string AddressedRecord(char fill) {
  std::string r(64, fill);
  r[0] = '\xC3';
  r[1] = '\x6B';
  store::store_u16(reinterpret_cast<std::uint8_t*>(r.data()) + 20, 0);
  store::store_u32(reinterpret_cast<std::uint8_t*>(r.data()) + 43, 0);
  store::store_u16(reinterpret_cast<std::uint8_t*>(r.data()) + 47, 0);
  return r;
}

// A slot table of four empty slots.
std::string SlotTable() {
  std::string r(54 + 16, '\0');
  r[0] = 'S';
  store::store_u16(reinterpret_cast<std::uint8_t*>(r.data()) + 50, 16);
  return r;
}

enum class Op {
  kUseExclusive,
  kUseShared,
  kRep,
  kRecord,
  kTable,
  kDelete,
  kGet,
  kFileLock,
  kFileUnlock,
  kClose,
  kKeepJournal,
  kRestoreJournal,  // no call: the journal copied aside, and back over the journal
};
struct Step {
  Op op;
  int slot = 0;
  Item value{};
};

// Stores and replacements of other sizes and kinds, releases, arrays and both
// structured records, on an exclusive file and then on a shared one (some of
// it under a whole-file lock), the journal on.
std::vector<Step> Sequence() {
  return {
      {Op::kUseExclusive},
      {Op::kRep, 0, C(std::string(500, 'a'))},
      {Op::kRep, 1, C(std::string(40, 'b'))},
      {Op::kRep, 0, C(std::string(1200, 'A'))},
      {Op::kRep, 2, ArrayOf({N(1), C("x"), L(true), F(2.5), D("20270103")})},
      {Op::kGet, 0},
      {Op::kGet, 2},
      {Op::kDelete, 1},
      {Op::kRecord, 3, C(AddressedRecord('r'))},
      {Op::kTable, 4, C(SlotTable())},
      {Op::kGet, 3},
      {Op::kGet, 4},
      {Op::kRep, 2, C(std::string(3000, 'c'))},
      // The chain an exclusive file keeps live between operations, put back
      // after the close as a writer killed then would leave it.
      {Op::kKeepJournal},
      {Op::kClose},
      {Op::kRestoreJournal},
      {Op::kUseShared},
      {Op::kFileLock},  // its header lock applies the chain again
      {Op::kRep, 0, C(std::string(300, 'e'))},
      {Op::kGet, 2},
      {Op::kFileUnlock},
      {Op::kDelete, 3},
      {Op::kRep, 5, C(std::string(70, 'f'))},
      {Op::kRep, 6, ArrayOf({C(std::string(600, 'g')), N(7)})},
      {Op::kRecord, 3, C(AddressedRecord('s'))},
      {Op::kRep, 1, C(std::string(90, 'h'))},
      {Op::kGet, 0},
      {Op::kGet, 6},
      {Op::kClose},
  };
}

constexpr int kSlots = 7;

// A store over the POSIX files, without a temporary directory of its own.
struct SweepStore {
  std::unique_ptr<Files> files = NewPosixFiles();
  FakeClock clock;
  Memory host_memory;
  Store store_{*files, host_memory, clock};
  Store& store() { return store_; }
  Memory& memory() { return host_memory; }
  int last_error() const { return store_.last_error(); }
};

struct Slot {
  std::string pointer = kBlank;
  std::optional<Item> value;
  Op kind = Op::kRep;
};

// One run of the sequence with allocation `fail_at` failing (0: none).
class SweepRun {
 public:
  // With `persistent`, every allocation of that call fails from the first failed one on.
  SweepRun(const TempDir& dir, std::uint64_t fail_at, bool persistent = false)
      : dir_(dir), path_(dir.file("A.DBV")), fail_at_(fail_at), persistent_(persistent) {
    (void)::unlink(path_.c_str());
    (void)::unlink(dir.file("A.DBJ").c_str());
  }

  // The failures found, one a line.
  std::string run() {
    {
      SweepStore s;
      store_ = &s;
      // A header lock left held fails the calls after it instead of hanging them.
      call("V_LOCKWAIT", {N(1)}, 0);
      for (const Step& step : sequence_) {
        if (fired_) {
          this->step(step, 0);
          if (error_ != 0 || escaped_) fail(step, "fails after the failed allocation");
          continue;
        }
        step_fired_ = false;
        this->step(step, fail_at_);
        if (!step_fired_) {
          if (error_ != 0 || escaped_) fail(step, "fails without a failed allocation");
          continue;
        }
        fired_ = true;
        if (escaped_)
          fail(step, "lets the allocation failure out of Store::call");
        else if (error_ != 0 && error_ != store::err::kArrayReadMemory && error_ != store::err::kNewFileMemory) {
          fail(step, "reports a code other than the memory's");
        }
        // Nothing of the failed operation stays: what was stored reads back
        // (before the retry), and the call goes through when tried again.
        if (error_ != 0 || escaped_) {
          // (A failed V_USE or V_CLOSE is judged by the calls that follow it.)
          if (step.op != Op::kUseExclusive && step.op != Op::kUseShared && step.op != Op::kClose) {
            check_all(step, "after the failed call");
          }
          this->step(step, 0);
          if (persistent_ && step.op == Op::kUseExclusive && error_ == store::err::kBadHeader &&
              dir_.read("A.DBV").empty()) {
            // A heap with no room left even to remove the file it was
            // creating leaves it empty, as the run time's memory exhausted
            // does (5301): its user removes it and goes on.
            ++left_empty_;
            (void)::unlink(path_.c_str());
            this->step(step, 0);
          }
          if (error_ != 0 || escaped_) fail(step, "fails when tried again");
        }
      }
      store_ = nullptr;
    }
    reopen_and_compare();
    return out_.str();
  }

  bool fired() const { return fired_; }
  int left_empty() const { return left_empty_; }
  std::uint64_t allocations() const { return seen_; }

 private:
  // Runs one step with allocation `fail_at` of its store calls failing.
  void step(const Step& step, std::uint64_t fail_at) {
    escaped_ = false;
    error_ = 0;
    Slot& slot = slots_[step.slot];
    switch (step.op) {
      case Op::kUseExclusive:
        call("V_USE", {C(path_), C("a")}, fail_at);
        if (error_ == 0 && result_.number() != 1) error_ = -1;
        break;
      case Op::kUseShared:
        call("V_USE", {C(path_), C("a"), Nil(), L(false)}, fail_at);
        if (error_ == 0 && result_.number() != 1) error_ = -1;
        break;
      case Op::kClose: call("V_CLOSE", {}, fail_at); break;
      case Op::kFileLock:
        call("V_FLOCK", {}, fail_at);
        if (error_ == 0 && !result_.logical()) error_ = -1;
        break;
      case Op::kFileUnlock: call("V_FUNLOCK", {}, fail_at); break;
      case Op::kKeepJournal:
        journal_ = dir_.read("A.DBJ");
        if (journal_.empty() || journal_[0] == '\0') fail(step, "no live chain to keep");
        break;
      case Op::kRestoreJournal: dir_.write("A.DBJ", journal_); break;
      case Op::kRep:
      case Op::kRecord:
      case Op::kTable: {
        Item letter = step.op == Op::kRecord ? C("P") : step.op == Op::kTable ? C("F") : Nil();
        call("V_REP", {step.value, C(slot.pointer), Nil(), letter}, fail_at);
        if (error_ == 0) {
          if (result_.type() != ItemType::kCharacter || result_.text() == kBlank) fail(step, "no pointer");
          slot = Slot{result_.text(), step.value, step.op};
        } else if (result_.type() == ItemType::kCharacter && result_.text() != kBlank &&
                   result_.text() != slot.pointer) {
          fail(step, "a new pointer from a failed V_REP");
        }
        break;
      }
      case Op::kDelete:
        call("V_DELETE", {C(slot.pointer)}, fail_at);
        if (error_ == 0) slot = Slot{};
        break;
      case Op::kGet:
        if (!read(slot, fail_at)) fail(step, "a wrong value read back");
        break;
    }
  }

  void call(std::string_view name, std::vector<Item> args, std::uint64_t fail_at) {
    Frame frame = Frame::Of(std::move(args));
    call(name, frame, fail_at);
  }
  void call(std::string_view name, Frame& frame, std::uint64_t fail_at) {
    escaped_ = false;
    {
      Counting counting(fail_at, seen_);
      t_persistent = persistent_;
      try {
        store_->store().call(name, frame);
      } catch (const std::bad_alloc&) {
        escaped_ = true;  // as the bindings and the script evaluator catch it, and go on
      }
      if (!reopened_) seen_ = t_seen;
      step_fired_ = step_fired_ || t_fired;
    }
    error_ = store_->last_error();
    result_ = frame.result();
  }

  // Reads a slot's value as it was stored; false when it comes back otherwise
  // (a failed allocation may fail the read, which sets error_).
  bool read(const Slot& slot, std::uint64_t fail_at) {
    if (!slot.value) return true;
    if (slot.kind == Op::kRecord) {
      const std::uint32_t destination = store_->memory().allocate(64);
      call("V_RETRIEVE", {C(slot.pointer), Nil(), N(destination)}, fail_at);
      const std::uint8_t* d = store_->memory().resolve(destination, 64);
      // Loading sets the record's fields of the run time (bytes 2 to 13, 24 and 25); the rest is as stored.
      const bool same = error_ != 0 || escaped_ ||
                        std::string_view(reinterpret_cast<const char*>(d) + 26, 38) == slot.value->text().substr(26);
      store_->memory().release(destination);
      return same;
    }
    if (slot.value->type() == ItemType::kArray) {
      call("V_ARRSTART", {C(slot.pointer)}, fail_at);
      const int count = static_cast<int>(result_.number());
      if (error_ != 0 || escaped_) return true;
      Item array = Item::NewArray(static_cast<std::size_t>(count < 0 ? 0 : count));
      Frame frame({Argument{Item(), &array}});
      call("V_LOADARR", frame, fail_at);
      return error_ != 0 || escaped_ || SameValue(array, *slot.value);
    }
    call("V_RETRIEVE", {C(slot.pointer)}, fail_at);
    return error_ != 0 || escaped_ || SameValue(result_, *slot.value);
  }

  // Every value stored so far reads back.
  void check_all(const Step& step, std::string_view when) {
    for (const Slot& slot : slots_) {
      if (!slot.value) continue;
      const bool same = read(slot, 0);
      if (!same || error_ != 0 || escaped_) {
        fail(step, "a stored value is lost " + std::string(when));
        return;
      }
    }
  }

  void reopen_and_compare() {
    reopened_ = true;
    SweepStore s;
    store_ = &s;
    call("V_USE", {C(path_)}, 0);
    if (error_ != 0) {
      out_ << "the file does not open again: " << error_ << "\n";
      store_ = nullptr;
      return;
    }
    std::size_t live = 0;
    for (const Slot& slot : slots_) {
      if (!slot.value) continue;
      ++live;
      if (!read(slot, 0) || error_ != 0) out_ << "a value stored is lost after a reopen (error " << error_ << ")\n";
    }
    // The store goes on working.
    call("V_REP", {C(std::string(900, 'z')), C(kBlank)}, 0);
    const std::string pointer = result_.text();
    if (error_ != 0) out_ << "a store after the reopen fails: " << error_ << "\n";
    call("V_RETRIEVE", {C(pointer)}, 0);
    if (error_ != 0 || result_.text() != std::string(900, 'z')) out_ << "a store after the reopen reads back wrong\n";
    call("V_DELETE", {C(pointer)}, 0);
    call("V_CLOSEALL", {}, 0);
    store_ = nullptr;
    const std::string bytes = dir_.read("A.DBV");
    const tools::Report report =
        tools::verify_dbv(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    for (const tools::Finding& f : report.findings) out_ << f.offset << ": " << f.sentence << "\n";
    if (report.value_blocks != live) out_ << report.value_blocks << " value blocks for " << live << " live values\n";
  }

  void fail(const Step& step, std::string_view what) {
    out_ << "step " << (&step - sequence_.data()) << " (op " << static_cast<int>(step.op) << ", slot " << step.slot
         << "): " << what << " (error " << error_ << (escaped_ ? ", bad_alloc escaped" : "") << ")\n";
  }

  const std::vector<Step> sequence_ = Sequence();
  const TempDir& dir_;
  std::string path_;
  std::uint64_t fail_at_;
  bool persistent_;
  int left_empty_ = 0;
  std::string journal_;
  SweepStore* store_ = nullptr;
  Slot slots_[kSlots];
  Item result_;
  int error_ = 0;
  bool escaped_ = false;
  bool fired_ = false;
  bool step_fired_ = false;
  bool reopened_ = false;  // allocations are counted in the sequence alone
  std::uint64_t seen_ = 0;
  std::ostringstream out_;
};

// Once, the allocation alone failing; persistent, every allocation of its
// call from it on, as a heap with no more room until the call is over.
class AllocationSweep : public ::testing::TestWithParam<bool> {};

TEST_P(AllocationSweep, EveryFailedAllocationLeavesEveryValueAndASoundFile) {
  const bool persistent = GetParam();
  // Every operation commits: in memory where the system keeps a tmpfs, so that
  // the sweep takes the time of the store's allocations, not of the disk's syncs.
  std::error_code ignored;
  TempDir dir = std::filesystem::is_directory("/dev/shm", ignored) ? TempDir("/dev/shm") : TempDir();
  ASSERT_EQ(SweepRun(dir, 0).run(), "");  // once for what the process allocates only once
  SweepRun clean(dir, 0);
  ASSERT_EQ(clean.run(), "");
  const std::uint64_t total = clean.allocations();
  ASSERT_GT(total, 100u);
  int failed = 0;
  int left_empty = 0;
  std::string example;
  for (std::uint64_t nth = 1; nth <= total; ++nth) {
    // DBV_SWEEP_ONLY=N runs allocation N alone.
    if (std::getenv("DBV_SWEEP_ONLY") && nth != std::strtoull(std::getenv("DBV_SWEEP_ONLY"), nullptr, 10)) continue;
    SweepRun run(dir, nth, persistent);
    const std::string failures = run.run();
    EXPECT_TRUE(run.fired()) << nth;
    left_empty += run.left_empty();
    if (failures.empty()) continue;
    ++failed;
    if (example.empty()) example = "allocation " + std::to_string(nth) + ":\n" + failures;
    if (std::getenv("DBV_SWEEP_VERBOSE")) std::cout << "allocation " << nth << ":\n" << failures;
  }
  std::cout << (persistent ? "persistent: " : "once: ") << total << " allocations swept, " << failed << " failed, "
            << left_empty << " left a new file empty\n";
  RecordProperty("allocation_points", static_cast<int>(total));
  EXPECT_EQ(failed, 0) << example;
}

INSTANTIATE_TEST_SUITE_P(Failing, AllocationSweep, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Persistent" : "Once"; });

}  // namespace
}  // namespace dbv::testing
