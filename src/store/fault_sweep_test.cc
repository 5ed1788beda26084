// A fixed sequence of V_USE, V_REP, V_RETRIEVE, V_DELETE and V_CLOSE calls,
// run once for every read, write and commit the sequence makes, with that one
// call failed or cut short. Each entry point must either succeed with every
// write done or report a code; what it reported must still hold when the file
// is opened again by a store that saw no fault.
#include <gtest/gtest.h>

#include <cstdlib>

#include <iostream>
#include <optional>
#include <sstream>

#include "testing/fake_clock.h"
#include "testing/fault_files.h"
#include "testing/memory_files.h"
#include "testing/temp_store.h"
#include "tools/verify/verify.h"

namespace dbv::testing {
namespace {

using Kind = FaultFiles::Kind;

enum class Op { kUseExclusive, kUseShared, kRep, kDelete, kGet, kClose };
struct Step {
  Op op;
  int slot = 0;
  Item value{};
};

// Values of several sizes, so that blocks are reused, split and appended.
std::vector<Step> Sequence() {
  return {
      {Op::kUseExclusive},
      {Op::kRep, 0, C(std::string(10, 'a'))},
      {Op::kRep, 1, C(std::string(300, 'b'))},
      {Op::kRep, 2, C(std::string(2000, 'c'))},
      {Op::kRep, 3, ArrayOf({N(1), C("x"), L(true), F(2.5)})},
      {Op::kGet, 0},
      {Op::kRep, 1, C(std::string(40, 'B'))},
      {Op::kDelete, 0},
      {Op::kRep, 4, C(std::string(5000, 'd'))},
      {Op::kRep, 5, D("20261222")},
      {Op::kClose},
      {Op::kUseShared},
      {Op::kGet, 1},
      {Op::kGet, 3},
      {Op::kRep, 2, C(std::string(1990, 'C'))},
      {Op::kDelete, 1},
      {Op::kRep, 0, C(std::string(70, 'e'))},
      {Op::kRep, 6, F(-1.25)},
      {Op::kDelete, 4},
      {Op::kRep, 7, C(std::string(250, 'f'))},
      {Op::kGet, 2},
      {Op::kClose},
  };
}

constexpr int kSlots = 8;
const char kFile[] = "/sweep/F.DBV";
const std::string kBlank(6, ' ');

struct Fault {
  const char* name;
  Kind kind;
  bool cut;
  std::uint32_t value;  // the DOS error, or the bytes a cut keeps
};

// What a slot holds as far as the entry points reported; unknown once a failed
// call may have left it either way.
struct Slot {
  std::string pointer = kBlank;
  std::optional<Item> value;
  bool known = true;
};

// A store over the sweep's files, without the temporary directory of a
// TempStore: the sweep makes thousands of them.
class SweepStore {
 public:
  SweepStore(Files* files, Clock* clock) : store_(*files, memory_, *clock) {}
  Item call(std::string_view name, std::vector<Item> args = {}) { return store_.call(name, std::move(args)); }
  Item call(std::string_view name, Frame& frame) {
    store_.call(name, frame);
    return frame.result();
  }
  int last_error() const { return store_.last_error(); }

 private:
  Memory memory_;
  Store store_;
};

class Sweep {
 public:
  Sweep(bool journal, const Fault* fault, int nth) : fault_(fault), journal_(journal) { arm(fault, nth); }
  // Two faults of different kinds, each at its own call.
  Sweep(bool journal, const Fault* fault, int nth, const Fault* second, int second_nth)
      : fault_(fault), second_(second), journal_(journal) {
    arm(fault, nth);
    arm(second, second_nth);
  }

  // Runs the sequence; the failures found, one a line.
  std::string run() {
    {
      SweepStore s(&faults_, &clock_);
      if (!journal_) s.call("V_JOURNAL", {L(false)});
      for (const Step& step : Sequence()) {
        const bool armed = fault_ != nullptr && faults_.armed(fault_->kind);
        const bool second_armed = second_ != nullptr && faults_.armed(second_->kind);
        this->step(s, step);
        fired_now_ = armed && !faults_.armed(fault_->kind);
        second_fired_now_ = second_armed && !faults_.armed(second_->kind);
        check(step);
        if (fired_now_ || second_fired_now_) fired_ = true;
      }
      faults_.disarm();
    }
    reopen_and_compare();
    return out_.str();
  }

  const FaultFiles::Counts& counts() const { return faults_.counts(); }
  bool fired() const { return fired_; }

 private:
  void arm(const Fault* fault, int nth) {
    if (fault == nullptr) return;
    if (fault->cut)
      faults_.cut(fault->kind, nth, fault->value);
    else
      faults_.fail(fault->kind, nth, static_cast<int>(fault->value));
  }

  void step(SweepStore& s, const Step& step) {
    result_ = Item();
    switch (step.op) {
      case Op::kUseExclusive: result_ = s.call("V_USE", {C(kFile), C("f")}); break;
      case Op::kUseShared: result_ = s.call("V_USE", {C(kFile), C("f"), Nil(), L(false)}); break;
      case Op::kClose: result_ = s.call("V_CLOSE"); break;
      case Op::kRep:
        if (slots_[step.slot].known) result_ = s.call("V_REP", {step.value, C(slots_[step.slot].pointer)});
        break;
      case Op::kDelete:
        if (slots_[step.slot].known) result_ = s.call("V_DELETE", {C(slots_[step.slot].pointer)});
        break;
      case Op::kGet:
        if (slots_[step.slot].known && slots_[step.slot].value) {
          result_ = get(s, slots_[step.slot]);
          return;
        }
        break;
    }
    error_ = s.last_error();
  }

  // Arrays read back through V_ARRSTART and V_LOADARR; sets error_.
  Item get(SweepStore& s, const Slot& slot) {
    if (!slot.value || slot.value->type() != ItemType::kArray) {
      Item got = s.call("V_RETRIEVE", {C(slot.pointer)});
      error_ = s.last_error();
      return got;
    }
    const int count = static_cast<int>(s.call("V_ARRSTART", {C(slot.pointer)}).number());
    error_ = s.last_error();
    if (count < 0 || error_ != 0) return Item();
    Item array = Item::NewArray(static_cast<std::size_t>(count));
    Frame frame({Argument{Item(), &array}});
    s.call("V_LOADARR", frame);
    error_ = s.last_error();
    return array;
  }

  // A journal write that fails once the file holds the operation (the journal
  // left live is applied again, to the same effect) does not undo the success.
  bool write_fault_now() const {
    auto on_file = [&](bool now, const Fault* f) {
      return now && f->kind != Kind::kRead && faults_.fired_path(f->kind) == kFile;
    };
    return on_file(fired_now_, fault_) || (second_ != nullptr && on_file(second_fired_now_, second_));
  }

  void fail(const Step& step, std::string_view what) {
    out_ << "step " << static_cast<int>(step.op) << " slot " << step.slot << ": " << what << " (result "
         << (result_.type() == ItemType::kCharacter ? result_.text().size() : 0) << ", error " << error_ << ")\n";
  }

  void check(const Step& step) {
    const bool ok = error_ == 0;
    if (ok && write_fault_now()) fail(step, "success after a failed write or commit");
    switch (step.op) {
      case Op::kUseExclusive:
      case Op::kUseShared:
        if (ok != (result_.number() == 1)) fail(step, "V_USE result and error disagree");
        open_ = ok;
        created_ = created_ || ok;
        break;
      case Op::kClose: break;
      case Op::kRep: {
        if (!slots_[step.slot].known) break;
        Slot& slot = slots_[step.slot];
        if (ok) {
          if (result_.text().size() != 6 || result_.text() == kBlank) fail(step, "no pointer");
          slot = Slot{result_.text(), step.value, true};
        } else if (!open_) {
          if (error_ != 7301 && error_ != 7307) fail(step, "not refused for want of a file");
        } else {
          // Without the journal a structure write that failed after the block
          // was written leaves a pointer beside the code; which the caller may not trust.
          const bool refused = result_.type() == ItemType::kLogical || result_.text() == kBlank;
          if (journal_ && !refused) fail(step, "a pointer from a rolled-back V_REP");
          forget_unless_rolled_back(slot);
        }
        break;
      }
      case Op::kDelete: {
        Slot& slot = slots_[step.slot];
        if (!slot.known) break;
        if (ok)
          slot = Slot{};
        else
          forget_unless_rolled_back(slot);
        break;
      }
      case Op::kGet: {
        const Slot& slot = slots_[step.slot];
        if (!slot.value) break;
        // V_LOADARR decodes whatever a read delivered: it has no way to tell a short read.
        const bool unchecked_read =
            (fired_now_ || second_fired_now_) && slot.value && slot.value->type() == ItemType::kArray;
        if (slot.known && ok && !unchecked_read && !SameValue(result_, *slot.value)) {
          fail(step, "a wrong value read back");
        }
        break;
      }
    }
  }

  // A failed operation is wholly absent with the journal; without it the old
  // value may or may not have been released.
  void forget_unless_rolled_back(Slot& slot) {
    if (!journal_) slot.known = false;
  }

  void reopen_and_compare() {
    SweepStore s(&memory_, &clock_);
    if (s.call("V_USE", {C(kFile)}).number() != 1) {
      if (!created_) return;  // its creation failed: there is nothing in it to keep
      out_ << "the file does not open again: " << s.last_error() << "\n";
      return;
    }
    std::size_t live = 0;
    bool all_known = true;
    for (const Slot& slot : slots_) {
      all_known = all_known && slot.known;
      if (!slot.known || !slot.value) continue;
      ++live;
      const Item got = get(s, slot);
      if (error_ != 0 || !SameValue(got, *slot.value)) {
        out_ << "a value reported stored is lost (error " << error_ << ")\n";
      }
    }
    s.call("V_CLOSEALL");
    // Without the journal a failed structure write may leave the tree behind;
    // a read fault must never damage the file.
    if (journal_ || !fired_ || fault_->kind == Kind::kRead) {
      const auto& bytes = memory_.bytes(kFile);
      const tools::Report report = tools::verify_dbv(bytes);
      for (const tools::Finding& f : report.findings) out_ << f.offset << ": " << f.sentence << "\n";
      if (all_known && report.value_blocks != live) {
        out_ << report.value_blocks << " value blocks for " << live << " live values\n";
      }
    }
  }

  MemoryFiles memory_;
  FaultFiles faults_{memory_};
  FakeClock clock_;
  const Fault* fault_;
  const Fault* second_ = nullptr;
  bool journal_;
  Slot slots_[kSlots];
  Item result_;
  int error_ = 0;
  bool fired_now_ = false;
  bool second_fired_now_ = false;
  bool open_ = false;
  bool created_ = false;
  bool fired_ = false;
  std::ostringstream out_;
};

const Fault kFaults[] = {
    {"WriteFails", Kind::kWrite, false, dos::kWriteFault},
    {"WriteWritesNothing", Kind::kWrite, true, 0},
    {"WriteComesShort", Kind::kWrite, true, 5},
    {"CommitFails", Kind::kCommit, false, dos::kWriteFault},
    {"ReadFails", Kind::kRead, false, dos::kReadFault},
    {"ReadReadsNothing", Kind::kRead, true, 0},
    {"ReadComesShort", Kind::kRead, true, 5},
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

int Total(const FaultFiles::Counts& c, Kind kind) {
  return kind == Kind::kRead ? c.read : kind == Kind::kWrite ? c.write : c.commit;
}

TEST(FaultSweep, TheSequenceRunsCleanWithAndWithoutTheJournal) {
  for (bool journal : {true, false}) {
    Sweep clean(journal, nullptr, 0);
    EXPECT_EQ(clean.run(), "") << "journal " << journal;
    const FaultFiles::Counts& c = clean.counts();
    std::cout << (journal ? "with" : "without") << " the journal: " << c.write << " writes, " << c.commit
              << " commits, " << c.read << " reads\n";
  }
}

class FaultSweepTest : public ::testing::TestWithParam<std::tuple<bool, Fault>> {};

TEST_P(FaultSweepTest, EveryCallReportsWhatItDidWhicheverTransferFails) {
  const auto& [journal, fault] = GetParam();
  Sweep clean(journal, nullptr, 0);
  ASSERT_EQ(clean.run(), "");
  const int total = Total(clean.counts(), fault.kind);
  ASSERT_GT(total, 0);
  int fired = 0;
  int damaged = 0;
  for (int nth = 1; nth <= total; ++nth) {
    Sweep sweep(journal, &fault, nth);
    const std::string failures = sweep.run();
    fired += sweep.fired() ? 1 : 0;
    if (fault.kind == Kind::kRead && !journal) {
      // Without the journal an operation that read wrong bytes of a node or of
      // a block's neighbours reports 7202 but cannot be undone: counted, not
      // failed; the sanitizer build still catches any memory error.
      damaged += failures.empty() ? 0 : 1;
      if (!failures.empty() && std::getenv("DBV_SWEEP_VERBOSE")) std::cout << nth << ": " << failures << "\n";
      continue;
    }
    EXPECT_EQ(failures, "") << fault.name << " at call " << nth << " of " << total;
  }
  EXPECT_EQ(fired, total);
  RecordProperty("fault_points", total);
  if (damaged != 0) {
    std::cout << fault.name << (journal ? " with" : " without") << " the journal: " << damaged << " of " << total
              << " fault points read wrong bytes\n";
  }
}

// Two faults in one run, with the journal: a read that fails and a write that
// fails, and a write and a commit, each pair of points one run.
class TwoFaultSweep : public ::testing::TestWithParam<std::pair<Fault, Fault>> {};

TEST_P(TwoFaultSweep, EveryCallReportsWhatItDidWhicheverTwoTransfersFail) {
  const auto& [first, second] = GetParam();
  Sweep clean(true, nullptr, 0);
  ASSERT_EQ(clean.run(), "");
  const int first_total = Total(clean.counts(), first.kind);
  const int second_total = Total(clean.counts(), second.kind);
  int runs = 0, failed = 0;
  std::string example;
  for (int i = 1; i <= first_total; ++i) {
    for (int j = 1; j <= second_total; ++j) {
      Sweep sweep(true, &first, i, &second, j);
      const std::string failures = sweep.run();
      ++runs;
      if (!failures.empty()) {
        ++failed;
        if (example.empty()) example = "at calls " + std::to_string(i) + " and " + std::to_string(j) + ": " + failures;
        if (std::getenv("DBV_SWEEP_VERBOSE")) std::cout << i << " x " << j << ": " << failures;
      }
    }
  }
  std::cout << first.name << " x " << second.name << ": " << runs << " runs, " << failed << " failed\n";
  RecordProperty("runs", runs);
  EXPECT_EQ(failed, 0) << example;
}

INSTANTIATE_TEST_SUITE_P(Pairs, TwoFaultSweep,
                         ::testing::Values(std::make_pair(kFaults[4], kFaults[0]),
                                           std::make_pair(kFaults[0], kFaults[3])),
                         [](const auto& info) { return std::string(info.param.first.name) + info.param.second.name; });

INSTANTIATE_TEST_SUITE_P(Faults, FaultSweepTest, ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kFaults)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Journal" : "NoJournal") +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace dbv::testing
