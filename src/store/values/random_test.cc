// Thousands of stores, replacements, releases and reads in a fixed random
// order, checked against a shadow copy of every live value.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "store/values/value_testing.h"
#include "tools/verify/verify.h"

namespace dbv::testing {
namespace {

// Runs a long mixed workload against one value file and keeps a map of what each live pointer must
// give back. A step either changes the file and the map together or reads one value back. At
// intervals the whole file image is verified, every mapped value is read and retired pointers are
// tried. At the end the file is closed, reopened and checked once more, so that the values must
// come from the file.
bool Same(const Item& a, const Item& b) {
  return a.type() == b.type() && a.text() == b.text() && a.number() == b.number() && a.logical() == b.logical() &&
         a.date() == b.date();
}

class Workload {
 public:
  explicit Workload(ValueFile& v) : v_(v) {}

  Item value() {
    switch (pick(10)) {
      case 0: return F(static_cast<double>(rng_()) / 7.0);
      // The picked digit makes the date 20260115 or 20261115, both real days.
      case 1: return D("2026" + std::string(1, static_cast<char>('0' + pick(2))) + "115");
      case 2: return L(pick(2) == 1);
      case 3: return C(std::string(pick(3000), static_cast<char>('a' + pick(26))));
      default: {
        std::string s(pick(40), '\0');
        for (char& c : s) c = static_cast<char>(rng_());
        return C(s);
      }
    }
  }

  void step() {
    const int op = pick(20);
    // Of the 20 outcomes, 0 to 7 store a new value, 8 to 12 replace one, 13 to 15 release one and
    // 16 to 19 read one. An empty map forces a store, because pick(0) below would divide by zero.
    if (op < 8 || live_.empty()) return store(kBlank);
    auto it = std::next(live_.begin(), pick(static_cast<int>(live_.size())));
    // Copied, because retire() erases the map node that holds the key and then still uses the
    // string.
    const std::string p = it->first;
    if (op < 13) return store(p);
    if (op < 16) {
      ASSERT_EQ(v_.del(p).text(), "");
      ASSERT_EQ(v_.error(), 0);
      retire(p);
      return;
    }
    ASSERT_TRUE(Same(v_.get(p), it->second));
  }

  void check_all() {
    const std::string file = v_.bytes();
    const tools::Report report = tools::verify_dbv({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
    for (const tools::Finding& f : report.findings) ADD_FAILURE() << f.offset << ": " << f.sentence;
    ASSERT_TRUE(report.sound());
    ASSERT_EQ(report.value_blocks, live_.size());
    for (const auto& [p, expected] : live_) {
      ASSERT_TRUE(Same(v_.get(p), expected)) << Hex(p);
      ASSERT_EQ(v_.error(), 0);
    }
    // An old pointer is refused, unless a new block now carries the very same
    // six characters: then it designates that block's value.
    for (const std::string& p : stale_) {
      if (live_.count(p) != 0) continue;
      ASSERT_EQ(v_.get(p).text(), "") << Hex(p);
      ASSERT_NE(v_.error(), 0);
    }
  }

  std::size_t live() const { return live_.size(); }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  void store(const std::string& old) {
    const Item x = value();
    const Item got = v_.rep(x, old);
    ASSERT_EQ(v_.error(), 0);
    ASSERT_EQ(got.type(), ItemType::kCharacter);
    if (old != kBlank) retire(old);
    const bool empty = x.type() == ItemType::kCharacter && x.text().empty();
    // An empty string gets the blank pointer and owns no block; entering it in the map would upset
    // the comparison with value_blocks.
    if (empty) {
      ASSERT_EQ(got.text(), kBlank);
      return;
    }
    ASSERT_EQ(live_.count(got.text()), 0u);
    live_[got.text()] = x.type() == ItemType::kNumeric ? F(x.number()) : x;
  }

  void retire(const std::string& p) {
    live_.erase(p);
    // Only the first 400 retired pointers are kept, which bounds the work of check_all().
    if (stale_.size() < 400) stale_.push_back(p);
  }

  ValueFile& v_;
  std::mt19937 rng_{20261222};
  std::map<std::string, Item> live_;
  std::vector<std::string> stale_;
};

TEST(RandomWorkload, EveryLiveValueStaysIntact) {
  ValueFile v;
  v.s.call("V_COMMIT", {L(false)});
  Workload w(v);
  for (int i = 1; i <= 6000; ++i) {
    // An ASSERT inside a helper returns from that helper alone; this wrapper ends the whole test.
    ASSERT_NO_FATAL_FAILURE(w.step()) << "step " << i;
    if (i % 1000 == 0) {
      ASSERT_NO_FATAL_FAILURE(w.check_all()) << "step " << i;
    }
  }
  EXPECT_GT(w.live(), 100u);
  v.s.call("V_CLOSEALL");
  ASSERT_EQ(v.s.call("V_USE", {C(v.path()), C("v")}).number(), 1);
  ASSERT_NO_FATAL_FAILURE(w.check_all());
}

}  // namespace
}  // namespace dbv::testing
