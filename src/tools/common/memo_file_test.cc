// The memo-file reader on small memo files made by hand, damaged ones included.
#include "tools/common/memo_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace dbv::tools {
namespace {

// The closure shares a copy of the bytes, so the MemoFile stays usable after the caller's string
// is gone. Like a real file, it gives 0 bytes from past the end.
MemoFile over(MemoKind kind, const std::string& bytes) {
  auto data = std::make_shared<std::string>(bytes);
  return MemoFile(kind, bytes.size(), [data](std::uint64_t offset, char* out, std::size_t count) -> std::size_t {
    std::size_t n = offset >= data->size() ? 0 : std::min<std::uint64_t>(count, data->size() - offset);
    std::memcpy(out, data->data() + offset, n);
    return n;
  });
}

// Takes the file by value and returns the changed copy, so that one sample can be built from
// another. Any gap is filled with zeros.
std::string at_block(std::string file, std::size_t offset, const std::string& bytes) {
  if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size(), '\0');
  file.replace(offset, bytes.size(), bytes);
  return file;
}

TEST(MemoFile, ReadsEachFormAndRefusesWhatLiesOutside) {
  std::string dbt3 = at_block(std::string(512, '\0'), 512, "dBase III text\x1A\x1A");
  std::string unmarked = at_block(std::string(512, '\0'), 512, "to the end");
  // The block size 00 01 is 256, so block 1 lies inside the 512 bytes laid down first. The length
  // 0x0E is 14: 8 for the head and 6 for "fourth". Strings with zero bytes in them need their
  // lengths spelled out.
  std::string dbt4 = at_block(at_block(std::string(512, '\0'), 20, std::string("\x00\x01", 2)), 256,
                              std::string("\xFF\xFF\x08\x00\x0E\x00\x00\x00", 8) + "fourth");
  std::string fpt = at_block(at_block(std::string(512, '\0'), 6, std::string("\x00\x40", 2)), 64,
                             std::string("\x00\x00\x00\x01\x00\x00\x00\x03", 8) + "fox");
  // The same file with a length of 00 00 10 00, which is 4096 bytes where the whole file has 512.
  std::string fpt_long = at_block(fpt, 64, std::string("\x00\x00\x00\x01\x00\x00\x10\x00", 8));
  struct Case {
    MemoKind kind;
    std::string file;
    std::uint32_t block;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {MemoKind::kDbt, dbt3, 1, "dBase III text"},
      {MemoKind::kDbt, unmarked, 1, "to the end"},
      {MemoKind::kDbt, dbt4, 1, "fourth"},  // 256-byte blocks
      {MemoKind::kFpt, fpt, 1, "fox"},      // 64-byte blocks
      {MemoKind::kDbt, dbt3, 0, std::nullopt},
      {MemoKind::kDbt, dbt3, 2, std::nullopt},
      {MemoKind::kFpt, fpt_long, 1, std::nullopt},
      {MemoKind::kFpt, fpt, 0xFFFFFFFF, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    std::string problem;
    EXPECT_EQ(over(c.kind, c.file).read(c.block, &problem), c.text);
    // A problem must be said exactly when there is no text.
    EXPECT_EQ(problem.empty(), c.text.has_value()) << problem;
  }
}

// Blanks give 0, which means no memo, while a letter among the digits gives nullopt. Ten nines fit
// the field's width but not 32 bits, so they are refused too.
TEST(MemoFile, BlockNumbersOfTheField) {
  EXPECT_EQ(memo_block("        12"), 12u);
  EXPECT_EQ(memo_block("          "), 0u);
  EXPECT_EQ(memo_block(std::string("\x07\x00\x00\x00", 4)), 7u);
  EXPECT_EQ(memo_block("      1x2 "), std::nullopt);
  EXPECT_EQ(memo_block("9999999999"), std::nullopt);
}

}  // namespace
}  // namespace dbv::tools
