// The memo-file reader on arbitrary bytes taken for a .DBT and for a .FPT,
// every block the bytes could name, and the field's block number: it must
// stay inside the bytes, end, and never hold more than its longest memo.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tools/common/memo_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dbv::tools;
  auto read = [data, size](std::uint64_t offset, char* out, std::size_t count) -> std::size_t {
    if (offset >= size) return 0;
    std::size_t n = std::min<std::uint64_t>(count, size - offset);
    std::memcpy(out, data + offset, n);
    return n;
  };
  for (MemoKind kind : {MemoKind::kDbt, MemoKind::kFpt}) {
    MemoFile memos(kind, size, read);
    std::uint32_t blocks = static_cast<std::uint32_t>(size / memos.block_size()) + 2;
    for (std::uint32_t block = 0; block < blocks && block < 64; ++block) {
      std::string problem;
      std::optional<std::string> text = memos.read(block, &problem);
      if (text && text->size() > std::min<std::uint64_t>(size, MemoFile::kLongestMemo)) __builtin_trap();
      if (!text && problem.empty()) __builtin_trap();
    }
  }
  for (std::size_t width : {std::size_t{4}, std::size_t{10}}) {
    if (size >= width) memo_block(std::string_view(reinterpret_cast<const char*>(data), width));
  }
  return 0;
}
