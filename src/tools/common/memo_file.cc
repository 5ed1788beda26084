/*
 * Finds the memo file of a table and reads single memos out of it by block number. open_memo_file
 * chooses a path and a kind and wraps the stream in a callback; the MemoFile constructor takes the
 * block size from the header through it. read then turns a block number, such as memo_block gives
 * from a record's field, into a byte offset and follows the DBT or the FPT form. File bytes pass
 * through MemoFile::bytes, which clips at the size given at construction, so a short result there
 * means the file ended.
 */
#include "tools/common/memo_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "format/bytes.h"

namespace dbv::tools {

namespace {

constexpr char kEndMark = 0x1A;
constexpr std::uint32_t kSmallestBlock = 32;  // a FoxPro block is 32 bytes at least; 0 is taken as 512
constexpr std::size_t kScan = 4096;

// Needs at least four bytes. Each goes through uint8_t because a plain char may be signed, and a
// byte above 0x7F would then set all the higher bits of the result.
std::uint32_t be32(std::string_view b) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[2])) << 8 | static_cast<std::uint8_t>(b[3]);
}
std::uint32_t le32(std::string_view b) { return format::load_u32(reinterpret_cast<const std::uint8_t*>(b.data())); }

}  // namespace

MemoFile::MemoFile(MemoKind kind, std::uint64_t size, ReadAt read) : kind_(kind), size_(size), read_(std::move(read)) {
  std::string header = bytes(0, 22);
  // A file too short for a header keeps the default block size of 512.
  if (header.size() < 22) return;
  // The two forms differ in place and byte order: 00 40 at offset 6 of an FPT is 64, while 00 01
  // at offset 20 of a DBT is 256.
  std::uint32_t given = kind_ == MemoKind::kFpt
                            ? (static_cast<std::uint32_t>(static_cast<std::uint8_t>(header[6])) << 8 |
                               static_cast<std::uint8_t>(header[7]))
                            : (static_cast<std::uint8_t>(header[20]) |
                               static_cast<std::uint32_t>(static_cast<std::uint8_t>(header[21])) << 8);
  if (given >= kSmallestBlock) block_size_ = given;
}

std::string MemoFile::bytes(std::uint64_t offset, std::size_t count) const {
  if (offset >= size_) return {};
  std::string out(std::min<std::uint64_t>(count, size_ - offset), '\0');
  // The callback may copy less than was asked; the string is cut to match, so that callers can
  // test its size.
  out.resize(read_(offset, out.data(), out.size()));
  return out;
}

std::optional<std::string> MemoFile::read(std::uint32_t block, std::string* problem) const {
  // Widened before multiplying: block 0xFFFFFFFF of 64 bytes lies at 274877906880, which in 32
  // bits would wrap round to an offset that might fall inside the file.
  std::uint64_t at = static_cast<std::uint64_t>(block) * block_size_;
  // Block 0 is the header's.
  if (block == 0 || at >= size_) {
    *problem = "memo block " + std::to_string(block) + " lies outside the memo file";
    return std::nullopt;
  }
  return kind_ == MemoKind::kFpt ? read_fpt(at, problem) : read_dbt(at, problem);
}

std::optional<std::string> MemoFile::read_fpt(std::uint64_t at, std::string* problem) const {
  std::string head = bytes(at, 8);
  if (head.size() < 8) {
    *problem = "the memo at " + std::to_string(at) + " is cut short by the end of the memo file";
    return std::nullopt;
  }
  // The first four bytes, the kind of memo, are not looked at: a picture comes back as its raw
  // bytes. This length does not count the 8 bytes of the head.
  std::uint32_t length = be32(std::string_view(head).substr(4));
  if (length > kLongestMemo || at + 8 + length > size_) {
    *problem = "the memo at " + std::to_string(at) + " gives a length of " + std::to_string(length) +
               " bytes, beyond the end of the memo file";
    return std::nullopt;
  }
  return bytes(at + 8, length);
}

std::optional<std::string> MemoFile::read_dbt(std::uint64_t at, std::string* problem) const {
  std::string head = bytes(at, 8);
  // The count of 4 is given because the mark holds a zero byte, where a plain C string would end.
  if (head.size() == 8 && head.compare(0, 4, "\xFF\xFF\x08\x00", 4) == 0) {
    std::uint32_t length = le32(std::string_view(head).substr(4));
    // This length counts its own head: 14 means 6 bytes of text. Below 8 the subtraction would
    // wrap, so that is tested first.
    if (length < 8 || length - 8 > kLongestMemo || at + length > size_) {
      *problem = "the memo at " + std::to_string(at) + " gives a length of " + std::to_string(length) +
                 " bytes, which its file does not hold";
      return std::nullopt;
    }
    return bytes(at + 8, length - 8);
  }
  std::string text;
  // Without the dBase IV mark the text runs to the first 0x1A, looked for one part at a time. The
  // loop also stops once the text has passed kLongestMemo, and the test below turns that into a
  // problem.
  for (std::uint64_t from = at; from < size_ && text.size() <= kLongestMemo; from += kScan) {
    std::string part = bytes(from, kScan);
    std::size_t end = part.find(kEndMark);
    if (end != std::string::npos) return text.append(part, 0, end);
    text += part;
    if (part.size() < kScan) break;
  }
  if (text.size() > kLongestMemo) {
    *problem =
        "the memo at " + std::to_string(at) + " has no end mark within " + std::to_string(kLongestMemo) + " bytes";
    return std::nullopt;
  }
  // The end of the file ends a memo whose writer left no mark.
  return text;
}

namespace {

// The table's path without its extension.
std::string memo_stem(const std::string& table_path) {
  // A dot before the last slash belongs to a directory: "/a.b/T" stays whole, while "/a.b/T.DBF"
  // becomes "/a.b/T".
  std::size_t slash = table_path.find_last_of('/');
  std::size_t dot = table_path.find_last_of('.');
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? table_path
                                                                                 : table_path.substr(0, dot);
}

// The order is the order of trying. Both letter cases are listed since a file system may tell them
// apart.
constexpr std::pair<const char*, MemoKind> kDbtFirst[] = {
    {".dbt", MemoKind::kDbt}, {".DBT", MemoKind::kDbt}, {".fpt", MemoKind::kFpt}, {".FPT", MemoKind::kFpt}};
constexpr std::pair<const char*, MemoKind> kFptFirst[] = {
    {".fpt", MemoKind::kFpt}, {".FPT", MemoKind::kFpt}, {".dbt", MemoKind::kDbt}, {".DBT", MemoKind::kDbt}};

}  // namespace

std::vector<std::string> memo_file_names(const std::string& table_path) {
  std::vector<std::string> names;
  for (const auto& [extension, kind] : kDbtFirst) names.push_back(memo_stem(table_path) + extension);
  return names;
}

namespace {

std::unique_ptr<MemoFile> open_at(const std::string& path, MemoKind kind) {
  // Shared because a std::function must be copyable and a stream is not. The callback's copies
  // keep the file open as long as the MemoFile lives.
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (!*file) return nullptr;
  file->seekg(0, std::ios::end);
  // tellg gives -1 on failure; taken as 0, it makes every block lie outside the file instead of
  // giving an enormous size.
  auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(0, file->tellg()));
  auto read = [file](std::uint64_t offset, char* out, std::size_t count) -> std::size_t {
    // A read that ran into the end leaves the stream in a failed state, and every later seek and
    // read would fail without this.
    file->clear();
    file->seekg(static_cast<std::streamoff>(offset));
    file->read(out, static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(std::max<std::streamsize>(0, file->gcount()));
  };
  return std::make_unique<MemoFile>(kind, size, read);
}

}  // namespace

std::unique_ptr<MemoFile> open_memo_file(const std::string& table_path, std::uint8_t table_version, std::string* error,
                                         const std::string& memo_path) {
  std::string stem = memo_stem(table_path);
  // FoxPro's tables: 0x30-0x32 (Visual FoxPro) and 0xF5 (FoxPro 2 with memo).
  bool foxpro = table_version == 0xF5 || (table_version >= 0x30 && table_version <= 0x32);
  if (!memo_path.empty()) {
    // A memo file of another name is of the kind its extension says, else of the table's.
    std::string extension = memo_path.size() >= 4 ? memo_path.substr(memo_path.size() - 4) : "";
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    MemoKind kind = extension == ".fpt"   ? MemoKind::kFpt
                    : extension == ".dbt" ? MemoKind::kDbt
                    : foxpro              ? MemoKind::kFpt
                                          : MemoKind::kDbt;
    // A memo file named by the caller is the sole candidate: when it cannot be opened, the names
    // beside the table are not tried.
    if (std::unique_ptr<MemoFile> memos = open_at(memo_path, kind)) return memos;
    *error = memo_path + ": the memo file cannot be read";
    return nullptr;
  }
  for (const auto& [extension, kind] : foxpro ? kFptFirst : kDbtFirst) {
    if (std::unique_ptr<MemoFile> memos = open_at(stem + extension, kind)) return memos;
  }
  *error = table_path + ": its memo fields need the memo file " + stem + ".dbt or " + stem + ".fpt, which is missing";
  return nullptr;
}

std::optional<std::uint32_t> memo_block(std::string_view field) {
  // The width alone decides: four bytes are taken as binary even if they look like digits.
  if (field.size() == 4) return le32(field);
  std::uint64_t n = 0;
  bool digits = false;
  for (char c : field) {
    if (c == ' ' || c == '\0') {
      // Blanks before the number are skipped and the first one after it ends the field, with the
      // rest not looked at. A field of blanks alone falls through with 0.
      if (digits) break;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested at each digit, so that `n` is still within 32 bits before the next multiplication and
    // no length of field can overflow the 64-bit sum.
    if (n > UINT32_MAX) return std::nullopt;
    digits = true;
  }
  return static_cast<std::uint32_t>(n);
}

}  // namespace dbv::tools
