// The cache against a plain byte array standing for the file: whatever it
// answers must be the file's bytes, however reads, writes and evictions mix.
#include "host/read_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace dbv::host {
namespace {

constexpr std::uint32_t kPage = ReadCache::kPage;

// A file and a cache used as the file layer uses them: a miss reads the
// pages around the bytes and fills them in, a write goes to both.
class CachedFile {
 public:
  explicit CachedFile(std::uint32_t max_pages) : cache(max_pages) {}
  CachedFile(std::uint32_t max_pages, std::uint32_t max_runs) : cache(max_pages, max_runs) {}

  // True when the cache answered; checks the answer either way.
  bool read(std::uint32_t offset, std::uint32_t count) {
    std::vector<std::uint8_t> out(count, 0xEE);
    if (cache.read(offset, out.data(), count)) {
      EXPECT_LE(std::uint64_t{offset} + count, file.size()) << "a hit on bytes the file does not have";
      EXPECT_TRUE(std::equal(out.begin(), out.end(), file.begin() + offset)) << "at " << offset;
      return true;
    }
    std::uint32_t start = offset / kPage * kPage;
    std::uint32_t end = (offset + count + kPage - 1) / kPage * kPage;
    std::uint32_t got = start < file.size() ? std::min<std::uint32_t>(end, Size()) - start : 0;
    std::uint8_t* pages = cache.scratch(end - start);
    std::copy(file.begin() + start, file.begin() + start + got, pages);
    cache.fill(start, pages, got, offset, count);
    return false;
  }
  void write(std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
    if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), file.begin() + offset);
    cache.write(offset, bytes.data(), static_cast<std::uint32_t>(bytes.size()), keeps_writes);
  }
  std::uint32_t Size() const { return static_cast<std::uint32_t>(file.size()); }

  std::vector<std::uint8_t> file;
  ReadCache cache;
  bool keeps_writes = false;
};

std::vector<std::uint8_t> Bytes(std::uint32_t n, std::uint8_t first) {
  std::vector<std::uint8_t> b(n);
  for (std::uint32_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i * 7);
  return b;
}

TEST(ReadCache, RandomReadsAndWritesAlwaysSeeTheFilesBytes) {
  struct Case {
    std::uint32_t max_pages;
    std::uint32_t file_pages;  // the span reads and writes range over
    bool keeps_writes = false;
    std::uint32_t max_runs = 0;  // 0: whole pages only
  };
  const Case cases[] = {{1, 8},
                        {3, 40},
                        {64, 40},
                        {64, 400},
                        {ReadCache::kMaxPages, 600},
                        {1, 8, true},
                        {3, 40, true},
                        {64, 400, true},
                        {ReadCache::kMaxPages, 600, true},
                        {1, 8, true, 24},
                        {3, 40, true, 64},
                        {16, 400, true, 512},
                        {16, 400, false, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE("cap " + std::to_string(c.max_pages) + ", pages " + std::to_string(c.file_pages) +
                 (c.keeps_writes ? ", writes kept" : "") + ", runs " + std::to_string(c.max_runs));
    std::mt19937 rng(c.max_pages * 31 + c.file_pages + (c.keeps_writes ? 7 : 0) + c.max_runs);
    CachedFile f = c.max_runs == 0 ? CachedFile(c.max_pages) : CachedFile(c.max_pages, c.max_runs);
    f.keeps_writes = c.keeps_writes;
    f.file = Bytes(c.file_pages * kPage - 1234, 1);
    const std::uint32_t span = c.file_pages * kPage;
    int hits = 0;
    for (int step = 0; step < 20000; ++step) {
      std::uint32_t offset = rng() % (f.Size() + kPage);
      if (rng() % 3 == 0) offset = std::max(f.Size() + kPage / 2, 2 * kPage) - rng() % (2 * kPage);
      int what = static_cast<int>(rng() % 100);
      if (what < 70) {
        std::uint32_t count = 1 + rng() % (rng() % 4 == 0 ? ReadCache::kLargestRead : 300);
        if (f.read(offset, count)) {
          ++hits;
        } else if (offset + count <= f.Size() && offset / kPage == (offset + count - 1) / kPage) {
          EXPECT_TRUE(f.read(offset, count)) << "just filled, at " << offset;
        }
      } else if (what < 98) {
        // Mostly inside the file, sometimes past its end with or without a gap.
        if (what < 80) offset = std::max(f.Size(), kPage) + rng() % (2 * kPage) - kPage / 2;
        std::uint32_t count = 1 + rng() % (rng() % 4 == 0 ? 6 * kPage : 200);
        f.write(offset, Bytes(count, static_cast<std::uint8_t>(step)));
      } else if (what == 98 || f.Size() > span) {
        // A cut, after which the file layer drops the cache.
        f.file.resize(rng() % span);
        f.cache.clear();
        EXPECT_EQ(f.cache.pages_held(), 0u);
      }
      ASSERT_LE(f.cache.pages_held(), c.max_pages);
      ASSERT_LE(f.cache.bytes_held(), std::uint64_t{c.max_pages} * kPage);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(hits, 500) << "the cache keeps pages";
  }
}

TEST(ReadCache, APageAtTheEndHoldsOnlyTheBytesThatWereThere) {
  CachedFile f(16);
  f.file = Bytes(kPage + 100, 3);
  EXPECT_FALSE(f.read(kPage, 50));
  struct Case {
    std::uint32_t offset, count;
    bool hit;
  };
  const Case before_writes[] = {{kPage, 100, true},
                                {kPage + 99, 1, true},
                                {kPage + 99, 2, false},
                                {kPage + 100, 1, false},
                                {kPage - 10, 20, false}};
  for (const Case& c : before_writes) EXPECT_EQ(f.read(c.offset, c.count), c.hit) << c.offset << "+" << c.count;
  f.write(kPage + 100, Bytes(50, 9));  // right after the end: the page grows
  EXPECT_TRUE(f.read(kPage + 90, 60));
  EXPECT_FALSE(f.read(kPage + 90, 61));
  f.write(kPage + 200, Bytes(10, 5));  // past the end with a gap: the page goes
  EXPECT_FALSE(f.read(kPage, 1));
  EXPECT_TRUE(f.read(kPage + 150, 60)) << "read again, gap included";
  EXPECT_TRUE(f.read(0, kPage)) << "the page before is untouched";
}

TEST(ReadCache, AWriteKeptIsReadBackAndOnlyWhatItWrote) {
  struct Case {
    const char* what;
    bool end_page_read;  // the last page, [kPage, kPage + 100), read before the write
    std::uint32_t offset, count;
    std::uint32_t read_offset, read_count;  // then read from the cache
    bool hit;
  };
  const Case cases[] = {
      {"inside a page not read", false, 10, 20, 10, 20, true},
      {"nor the bytes around it", false, 10, 20, 9, 2, false},
      {"past the end", false, 2 * kPage + 10, 20, 2 * kPage + 10, 20, true},
      {"across pages", false, kPage + 50, 2 * kPage, kPage + 50, 2 * kPage, true},
      {"joined to the run read", true, kPage + 100, 50, kPage, 150, true},
      {"in place of a run it does not touch", true, kPage + 200, 10, kPage + 200, 10, true},
      {"which then is gone", true, kPage + 200, 10, kPage, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CachedFile f(16);
    f.file = Bytes(kPage + 100, 3);
    if (c.end_page_read) f.read(kPage, 1);
    f.keeps_writes = true;
    f.write(c.offset, Bytes(c.count, 11));
    EXPECT_EQ(f.read(c.read_offset, c.read_count), c.hit);
  }
}

// A miss costs one read whatever its size: a file larger than the cache keeps
// its small values rather than whatever pages came last.
TEST(ReadCache, AFullCacheKeepsSmallRunsBeforeLargeOnes) {
  constexpr std::uint32_t kCap = 16;
  constexpr std::uint32_t kPages = 64;
  // On every page a value of 3000 bytes, then one of 100 in a unit of its own.
  constexpr std::uint32_t kSmallAt = 6 * ReadCache::kUnit;
  auto small_hits = [&](CachedFile& f) {
    f.file = Bytes(kPages * kPage, 5);
    for (int round = 0; round < 4; ++round) {
      for (std::uint32_t p = 0; p < kPages; ++p) {
        f.read(p * kPage, 3000);
        f.read(p * kPage + kSmallAt, 100);
      }
    }
    std::uint32_t hits = 0;
    for (std::uint32_t p = 0; p < kPages; ++p) hits += f.read(p * kPage + kSmallAt, 100) ? 1 : 0;
    EXPECT_LE(f.cache.bytes_held(), kCap * kPage);
    return hits;
  };
  // A quarter of the pages fit; nearly every small value does.
  CachedFile runs(kCap, 2 * kCap * ReadCache::kUnitsPerPage);
  const std::uint32_t kept = small_hits(runs);
  EXPECT_GE(kept, kPages * 9 / 10);
  CachedFile pages(kCap);
  EXPECT_GT(kept, 2 * small_hits(pages)) << "whole pages keep far fewer";
}

// Values of 8 to 4000 bytes read at random, each as its 6-byte prefix and then
// its bytes, from a file four times the cache: a full cache lets no read in
// over runs that cost less to keep, so it keeps the smallest values, and
// most reads are served.
TEST(ReadCache, RandomReadsOfMixedValuesKeepTheSmallestValues) {
  constexpr std::uint32_t kCap = 64;
  // As many runs for its bytes as the file layer's cache has.
  CachedFile f(kCap, ReadCache::kMaxRuns / ReadCache::kMaxPages * kCap);
  std::mt19937 rng(25);
  std::vector<std::uint32_t> starts, sizes;
  for (std::uint32_t at = 0; at < 4 * kCap * kPage;) {
    const auto size = static_cast<std::uint32_t>(
        std::exp(std::uniform_real_distribution<double>(std::log(8.0), std::log(4000.0))(rng)));
    starts.push_back(at);
    sizes.push_back(size);
    at += 6 + size;
  }
  f.file = Bytes(starts.back() + 6 + sizes.back(), 9);
  int hits = 0;
  constexpr int kReads = 20000;
  for (int i = 0; i < 2 * kReads; ++i) {
    const std::size_t v = rng() % starts.size();
    const bool prefix = f.read(starts[v], 6);
    const bool body = f.read(starts[v] + 6, sizes[v]);
    if (i >= kReads) hits += prefix && body ? 1 : 0;
    ASSERT_LE(f.cache.bytes_held(), std::uint64_t{kCap} * kPage);
  }
  EXPECT_GE(hits, kReads * 55 / 100) << "of " << starts.size() << " values";
}

// A full cache of small values read once still lets in a large one that is
// read again and again.
TEST(ReadCache, ALargeValueReadAgainGetsInOverSmallerOnes) {
  constexpr std::uint32_t kCap = 16;
  CachedFile f(kCap, 2 * kCap * ReadCache::kUnitsPerPage);
  f.file = Bytes(64 * kPage, 4);
  for (std::uint32_t unit = 0; unit < 64 * ReadCache::kUnitsPerPage; ++unit) f.read(unit * ReadCache::kUnit, 40);
  int hits = 0;
  for (int i = 0; i < 4; ++i) hits += f.read(60 * kPage + 100, 3000) ? 1 : 0;
  EXPECT_GE(hits, 2);
}

// The cache first fills while a write lengthens a run it keeps: sizing the
// slots for their limit then must not lose the run being lengthened.
TEST(ReadCache, ARunLengthenedAsTheCacheFirstFillsKeepsItsBytes) {
  CachedFile f(1, 64);
  f.keeps_writes = true;
  f.file = Bytes(2 * kPage, 1);
  f.write(0, Bytes(100, 2));
  f.write(ReadCache::kUnit, Bytes(3900, 3));
  f.write(100, Bytes(400, 4));
  EXPECT_TRUE(f.read(0, 500));
}

TEST(ReadCache, AWorkingSetWithinTheCapStaysAndMemoryFollowsThePagesRead) {
  constexpr std::uint32_t kCap = 8;
  CachedFile f(kCap);
  f.file = Bytes(64 * kPage, 0);
  EXPECT_EQ(f.cache.pages_held(), 0u);
  for (std::uint32_t p = 0; p < 3; ++p) f.read(p * kPage, 1);
  EXPECT_EQ(f.cache.pages_held(), 3u) << "a small file costs only its own pages";
  for (std::uint32_t p = 3; p < kCap; ++p) f.read(p * kPage, 1);
  for (int round = 0; round < 3; ++round) {
    for (std::uint32_t p = 0; p < kCap; ++p) EXPECT_TRUE(f.read(p * kPage + 7, 100)) << p;
  }
  for (std::uint32_t p = 0; p < 64; ++p) f.read(p * kPage, 1);
  EXPECT_EQ(f.cache.pages_held(), kCap);
  EXPECT_TRUE(f.read(63 * kPage, 1)) << "the page read last is kept";
}

TEST(ReadCache, AWriteUpdatesEveryCachedPageItOverlapsAndNoOther) {
  CachedFile f(ReadCache::kMaxPages);
  f.file = Bytes(20 * kPage, 0);
  for (std::uint32_t p = 0; p < 20; p += 2) f.read(p * kPage, 1);  // every other page
  f.write(kPage - 3, Bytes(15 * kPage, 77));
  for (std::uint32_t p = 0; p < 20; ++p) {
    EXPECT_EQ(f.read(p * kPage, kPage), p % 2 == 0) << "page " << p;
  }
}

}  // namespace
}  // namespace dbv::host
