// A file read a page at a time gives the walk, the values and a live journal's
// writes exactly as the file's bytes in memory do, also where the file is too
// large to be read whole and its pages come and go.
#include "tools/common/paged_file.h"

#include <gtest/gtest.h>

#include "store/journal/journal_record.h"
#include "testing/memory_files.h"
#include "tools/common/block_value.h"
#include "tools/verify/verify.h"

namespace dbv::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A sound file of `size` bytes at least: the header, a root leaf holding only
// the sentinel, and character blocks of many lengths, so that blocks straddle pages.
Bytes sound_file(std::size_t size) {
  Bytes b(1108, 0);
  put32(b, 0, 0x0000FADC);
  b[40] = 1;         // height
  put32(b, 48, 86);  // root
  b[86 + 5] = 11;    // a live node
  put32(b, 86 + 6, 86);
  b[86 + 10] = 1;  // count: the sentinel alone
  put32(b, 86 + 14, 0x7FFFFFFF);
  for (std::uint32_t i = 0; b.size() < size; ++i) {
    std::uint32_t length = 6 + (i * 7919) % 5000;
    std::size_t at = b.size();
    b.resize(at + 6 + length, static_cast<std::uint8_t>('a' + i % 26));
    put32(b, at, length);
    b[at + 4] = static_cast<std::uint8_t>(i % 200);
    b[at + 5] = 3;
  }
  return b;
}

struct Walk {
  Report report;
  std::vector<Region> regions;
  std::vector<std::string> values;
};

Walk walk(ByteSource& source) {
  Walk w;
  VerifyOptions options;
  options.keep_regions = false;
  options.on_region = [&](const Region& r) {
    w.regions.push_back(r);
    if (r.kind == RegionKind::kBlock)
      w.values.push_back(read_block_value(source.bytes(r.offset, r.length), 0).item.text());
  };
  w.report = verify_dbv(source, options);
  return w;
}

void expect_same(const Walk& paged, const Walk& whole) {
  EXPECT_TRUE(paged.report.sound());
  ASSERT_EQ(paged.regions.size(), whole.regions.size());
  for (std::size_t i = 0; i < paged.regions.size(); ++i) {
    EXPECT_EQ(paged.regions[i].offset, whole.regions[i].offset);
    EXPECT_EQ(paged.regions[i].length, whole.regions[i].length);
  }
  EXPECT_EQ(paged.values, whole.values);
  EXPECT_EQ(paged.report.findings.size(), whole.report.findings.size());
}

TEST(PagedFile, ALargeFileWalksAsItsBytesDo) {
  Bytes image = sound_file(PagedFile::kReadWhole + 5 * PagedFile::kPageSize / 2);
  testing::MemoryFiles files;
  files.bytes("BIG.DBV") = image;
  OpenedFile opened = open_paged_file(files, "BIG.DBV");
  ASSERT_EQ(opened.status, ImageStatus::kOk) << opened.problem;
  SpanSource whole(image);
  Walk expected = walk(whole);
  expect_same(walk(*opened.source), expected);
  EXPECT_EQ(opened.source->read_error(), 0);
  // The pages went round: what was read first is read again, right.
  EXPECT_EQ(opened.source->bytes(1108, 6)[5], 3);
}

TEST(PagedFile, AJournalsWritesAreReadOverTheFile) {
  for (std::size_t size : {std::size_t{20000}, std::size_t{PagedFile::kReadWhole + PagedFile::kPageSize}}) {
    SCOPED_TRACE(size);
    Bytes image = sound_file(size);
    // One write across a page boundary, one beyond the file's end.
    journal::Extents writes{{PagedFile::kPageSize - 3, "straddle"},
                            {static_cast<std::uint32_t>(image.size()) + 10, "past"}};
    if (size < PagedFile::kPageSize)
      writes = {{1000, "straddle"}, {static_cast<std::uint32_t>(image.size()) + 10, "past"}};
    testing::MemoryFiles files;
    files.bytes("J.DBV") = image;
    std::string journal = journal::encode_journal(writes);
    files.bytes("J.DBJ") = Bytes(journal.begin(), journal.end());
    Bytes after = image;
    for (const auto& [offset, bytes] : writes) {
      if (after.size() < offset + bytes.size()) after.resize(offset + bytes.size(), 0);
      std::copy(bytes.begin(), bytes.end(), after.begin() + offset);
    }
    OpenedFile opened = open_paged_file(files, "J.DBV");
    ASSERT_EQ(opened.status, ImageStatus::kOk);
    EXPECT_EQ(opened.journal_runs, 2u);
    ASSERT_EQ(opened.source->size(), after.size());
    std::span<const std::uint8_t> got = opened.source->bytes(0, after.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), after.begin()));
    opened.source.reset();  // a large file's lock is held until then
    OpenedFile raw = open_paged_file(files, "J.DBV", false);
    EXPECT_EQ(raw.journal_runs, 2u);
    ASSERT_EQ(raw.source->size(), image.size());
    got = raw.source->bytes(0, image.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), image.begin())) << "without the journal, the file's own bytes";
    EXPECT_EQ(files.bytes("J.DBV"), image);
  }
}

}  // namespace
}  // namespace dbv::tools
