// The memo file beside a dBase table, which holds the text of its memo (M)
// fields: a table's record holds only the number of the block where its memo
// begins.
//
// dBase III .DBT: blocks of 512 bytes; the header block begins with the next
// free block number (u32, little-endian), and a memo's text runs from the
// start of its block up to an end mark 0x1A (written twice). A file written
// for dBase IV gives its block size as a u16 at offset 20 and begins each memo
// with FF FF 08 00 and a u32 length that counts those 8 bytes.
//   offset width field (header block)
//    0      4    next free block
//   20      2    block size (dBase IV; 0 or 512 from dBase III writers)
//
// FoxPro .FPT: every number big-endian.
//   offset width field (header)
//    0      4    next free block
//    6      2    block size
//   and at block N (offset N * block size):
//    0      4    kind of memo: 0 picture, 1 text, 2 object
//    4      4    length L
//    8      L    the memo's bytes
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbv::tools {

enum class MemoKind { kDbt, kFpt };

class MemoFile {
 public:
  // Copies up to `count` bytes from `offset` into `out`; the number copied
  // (fewer at the end of the file).
  using ReadAt = std::function<std::size_t(std::uint64_t offset, char* out, std::size_t count)>;

  // A memo is never taken longer than this: a damaged length or a missing end
  // mark must not make the reader hold a whole large file.
  static constexpr std::uint32_t kLongestMemo = 16u << 20;

  MemoFile(MemoKind kind, std::uint64_t size, ReadAt read);

  // The memo's bytes from block `block`; nullopt, with `problem` said, when
  // it lies outside the file or its block is not a memo's.
  std::optional<std::string> read(std::uint32_t block, std::string* problem) const;
  std::uint32_t block_size() const { return block_size_; }

 private:
  std::optional<std::string> read_dbt(std::uint64_t at, std::string* problem) const;
  std::optional<std::string> read_fpt(std::uint64_t at, std::string* problem) const;
  std::string bytes(std::uint64_t offset, std::size_t count) const;

  MemoKind kind_;
  std::uint64_t size_;
  ReadAt read_;
  std::uint32_t block_size_ = 512;
};

// The memo file a table at `table_path` keeps beside it: the same name with
// .fpt or .dbt (either letter case), FoxPro's first when the table's version
// byte says FoxPro. Null with `error` set when there is none.
// `memo_path`, when given, is the memo file instead, of the kind its
// extension says (.dbt, .fpt) or else of the table's.
std::unique_ptr<MemoFile> open_memo_file(const std::string& table_path, std::uint8_t table_version, std::string* error,
                                         const std::string& memo_path = "");

// Every name the memo file of a table at `table_path` may have, in the order
// open_memo_file tries them for a table of dBase.
std::vector<std::string> memo_file_names(const std::string& table_path);

// The block number a memo field holds: ten digits, blank for none, or in a
// four-byte field (Visual FoxPro) a little-endian u32. Zero for no memo.
std::optional<std::uint32_t> memo_block(std::string_view field);

}  // namespace dbv::tools
