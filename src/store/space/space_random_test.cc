// Thousands of allocations and releases in a fixed random order, each checked
// against a model of the free extents, with the verifier run on the file as
// the store leaves it between operations.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "testing/space_fixture.h"

namespace dbv::store {
namespace {

using testing::SpaceFile;

// The free extents as allocation and release must leave them.
class FreeModel {
 public:
  // Where a block of payload n goes, given the file's end; updates the model.
  std::int32_t allocate(std::int32_t n, std::int32_t end) {
    // Payloads under 6 take 6 bytes, so 2 counts as 6. Release must round the same way, or the
    // neighbours would not line up.
    std::int32_t length = n < 6 ? 6 : n;
    auto exact = by_size_.lower_bound({length, 0});
    if (exact != by_size_.end() && exact->first == length) {
      std::int32_t at = exact->second;
      erase(at);
      return at;
    }
    // Without an exact fit, the extent must also leave room for a 6-byte prefix and 6 bytes of
    // payload. For length 20, sizes 21 to 31 are passed over and 32 leaves an extent of 6.
    auto split = by_size_.lower_bound({length + 12, 0});
    if (split == by_size_.end()) return end;
    // Size and offset are copied, because erase removes the element split points to.
    auto [size, at] = *split;
    erase(at);
    // Splitting 50 bytes at 1000 for length 20 leaves 24 at 1026.
    add(at + length + 6, size - length - 6);
    return at;
  }

  // Merging with both neighbours keeps free extents from ever touching. Releasing 10 bytes at 126
  // between extents of 20 at 100 and 8 at 142 gives one extent at 100 of 10 + 14 + 26 = 50.
  void release(std::int32_t at, std::int32_t n) {
    std::int32_t size = n < 6 ? 6 : n;
    std::int32_t start = at;
    auto next = by_offset_.find(at + size + 6);
    if (next != by_offset_.end()) {
      size += next->second + 6;
      erase(next->first);
    }
    auto prev = by_offset_.lower_bound(at);
    if (prev != by_offset_.begin() && (--prev)->first + prev->second + 6 == at) {
      start = prev->first;
      size += prev->second + 6;
      erase(prev->first);
    }
    add(start, size);
  }

  const std::map<std::int32_t, std::int32_t>& extents() const { return by_offset_; }

 private:
  void add(std::int32_t at, std::int32_t size) {
    by_offset_[at] = size;
    by_size_.insert({size, at});
  }
  void erase(std::int32_t at) {
    // The size must be looked up while by_offset_ still has the entry; both containers describe
    // the same extents and change together.
    by_size_.erase({by_offset_.at(at), at});
    by_offset_.erase(at);
  }
  std::map<std::int32_t, std::int32_t> by_offset_;
  // Ordered by size, then offset: the smallest fitting extent wins, and the lowest offset among
  // equals.
  std::set<std::pair<std::int32_t, std::int32_t>> by_size_;
};

// The parameter is the number of node buffers: the fewest, and more.
class RandomSpace : public ::testing::TestWithParam<int> {
 protected:
  void put() {
    // Draws of 6 to 9 are replaced by a tiny payload of 1 to 6, which brings the rounding into
    // play; otherwise a second draw gives the size.
    std::int32_t n = size_(rng_) < 10 ? 1 + static_cast<std::int32_t>(rng_() % 6) : size_(rng_);
    // The size is taken before the put, since an appended block starts at the old end.
    std::int32_t expected = model_.allocate(n, static_cast<std::int32_t>(f_.bytes().size()));
    std::int32_t at = f_.put(n);
    ASSERT_EQ(at, expected) << "allocation of " << n << " at step " << step_;
    live_.push_back({at, n});
    after_step();
  }
  void drop(std::size_t i) {
    // The pair is copied before the last element overwrites its place. This reorders live_, so an
    // index is good for one drop only.
    auto [at, n] = live_[i];
    live_[i] = live_.back();
    live_.pop_back();
    ASSERT_TRUE(f_.drop(at)) << "release at " << at << ", step " << step_;
    model_.release(at, n);
    after_step();
  }
  void after_step() {
    f_.flush();
    max_height_ = std::max<int>(max_height_, f_.header().height());
    if (++step_ % 250 == 0) check();
  }
  void check() {
    f_.flush();
    tools::Report report = tools::verify_dbv(f_.bytes());
    // The message is evaluated only on failure, so front() is not called on a sound report, which
    // may have no findings.
    ASSERT_TRUE(report.sound()) << "step " << step_ << ": " << report.findings.front().sentence;
    std::map<std::int32_t, std::int32_t> found;
    for (const tools::Region& r : report.regions) {
      if (r.kind == tools::RegionKind::kFreeExtent) found[static_cast<std::int32_t>(r.offset)] = r.value_length;
    }
    ASSERT_EQ(found, model_.extents()) << "step " << step_;
  }

  SpaceFile f_{GetParam()};
  FreeModel model_;
  std::mt19937 rng_{20261222};
  std::uniform_int_distribution<std::int32_t> size_{6, 300};
  std::vector<std::pair<std::int32_t, std::int32_t>> live_;  // offset, payload
  int step_ = 0;
  int max_height_ = 1;
};

TEST_P(RandomSpace, TheTreeGrowsToThreeLevelsAndShrinksWithTheFileSound) {
  // An ASSERT inside put ends only put itself; the wrapper is what stops the test. With nothing
  // free yet, each block is appended.
  for (int i = 0; i < 12000; ++i) ASSERT_NO_FATAL_FAILURE(put());
  // Every other block in file order, in random order: extents that cannot merge.
  std::vector<std::pair<std::int32_t, std::int32_t>> blocks = live_;
  std::sort(blocks.begin(), blocks.end());
  std::vector<std::int32_t> every_other;
  // The blocks left between keep 6000 extents apart. At 84 entries a node they need at least 72
  // leaves, and part-filled leaves soon outnumber the slots of one root.
  for (std::size_t i = 0; i < blocks.size(); i += 2) every_other.push_back(blocks[i].first);
  std::shuffle(every_other.begin(), every_other.end(), rng_);
  for (std::int32_t at : every_other) {
    auto it = std::find_if(live_.begin(), live_.end(), [&](auto& b) { return b.first == at; });
    ASSERT_NO_FATAL_FAILURE(drop(static_cast<std::size_t>(it - live_.begin())));
  }
  ASSERT_NO_FATAL_FAILURE(check());
  EXPECT_GE(max_height_, 3);
  for (int i = 0; i < 8000; ++i) {
    // The test for empty also guards the remainder below against a zero divisor.
    if (rng_() % 2 == 0 || live_.empty()) {
      ASSERT_NO_FATAL_FAILURE(put());
    } else {
      ASSERT_NO_FATAL_FAILURE(drop(rng_() % live_.size()));
    }
  }
  while (!live_.empty()) ASSERT_NO_FATAL_FAILURE(drop(rng_() % live_.size()));
  // The last drop need not fall on a multiple of 250, so the final state is checked here.
  ASSERT_NO_FATAL_FAILURE(check());
  EXPECT_LT(f_.header().height(), max_height_);
  EXPECT_FALSE(f_.core.structure_write_failed);
}

// A split or merge holds three buffers at once, so 3 forces constant eviction, while 8 lets nodes
// stay cached between steps.
INSTANTIATE_TEST_SUITE_P(Buffers, RandomSpace, ::testing::Values(3, 8), ::testing::PrintToStringParamName());

}  // namespace
}  // namespace dbv::store
