/*
 * Decodes one field of a dBase record into a JSON value. FieldReader::read cuts the field's bytes
 * out of the record and sends a pointer field to resolve before it looks at the type letter, since
 * its six bytes must reach the pointer check untrimmed. Memo fields go through memo to the memo
 * file, and the other types are decoded on the spot. Both helpers report trouble by appending an
 * object to the caller's error list and returning null, so one bad field does not end the record.
 */
#include "tools/export/dbf_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/common/block_value.h"
#include "tools/common/error_text.h"
#include "tools/common/pointer_check.h"

namespace dbv::tools {

namespace {

// NULs go as well as blanks, but only from the end: leading blanks of a character field are kept
// as data.
std::string_view trim_right(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}
std::string_view trim(std::string_view s) {
  s = trim_right(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

Json number(std::string_view text, int decimals) {
  std::string t(trim(text));
  if (t.empty()) return nullptr;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // Text left over after the number, or an infinity or NaN, which JSON cannot write, makes the
  // field come back as its text.
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return t;  // "****" and the like, as written
  // The bound lies below 2^53, so a whole double under it converts exactly: "42" with no decimals
  // gives the integer 42, while "42.00" with two decimals stays a double.
  if (decimals == 0 && std::abs(v) < 9.0e15 && v == std::floor(v)) return static_cast<std::int64_t>(v);
  return v;
}

Json logical(std::string_view text) {
  std::string_view t = trim(text);
  if (t.size() != 1) return nullptr;
  switch (t[0]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y': return true;
    case 'F':
    case 'f':
    case 'N':
    case 'n': return false;
    default: return nullptr;
  }
}

}  // namespace

FieldReader::FieldReader(ByteSource& dbv, const std::vector<Region>& blocks, const Transcoder& codepage,
                         const MemoFile* memos)
    : dbv_(dbv), codepage_(codepage), blocks_(blocks), memos_(memos) {}

Json FieldReader::memo(const TableField& f, std::string_view number, Json& errors) const {
  auto refuse = [&](std::string sentence) {
    errors.push_back(Json{{"field", f.name}, {"memo", std::string(trim(number))}, {"error", std::move(sentence)}});
    return Json(nullptr);
  };
  std::optional<std::uint32_t> block = memo_block(number);
  if (!block) return refuse("the field holds no memo block number");
  // Block 0 means the record has no memo, which is null without an error.
  if (*block == 0) return nullptr;
  if (memos_ == nullptr) return refuse("the table has no memo file");
  std::string problem;
  std::optional<std::string> bytes = memos_->read(*block, &problem);
  if (!bytes) return refuse(problem);
  if (std::optional<std::string> utf8 = codepage_.to_utf8(*bytes)) return *utf8;
  return Json{{"hex", hex(*bytes)}};
}

Json FieldReader::read(const TableField& f, std::string_view record, Json& errors) const {
  std::string_view text = record.substr(f.offset, f.width);
  if (f.pointer) return resolve(f, text, errors);
  switch (f.type) {
    case 'M': return memo(f, text, errors);
    case 'N':
    case 'F': return number(text, f.decimals);
    case 'L': return logical(text);
    case 'D': {
      std::string_view t = trim(text);
      if (t.empty()) return nullptr;
      if (t.size() == 8 && IsValidDate(t)) return iso_date(std::string(t));
      return std::string(t);
    }
    default: {
      std::string bytes(trim_right(text));
      if (std::optional<std::string> utf8 = codepage_.to_utf8(bytes)) return *utf8;
      return Json{{"hex", hex(bytes)}};
    }
  }
}

Json FieldReader::resolve(const TableField& f, std::string_view six, Json& errors) const {
  PointerCheck check = check_pointer(dbv_, six);
  auto refuse = [&](Json code, std::string sentence) {
    errors.push_back(Json{{"field", f.name},
                          {"pointer", hex(six.substr(0, 6))},
                          {"code", std::move(code)},
                          {"error", std::move(sentence)}});
    return Json(nullptr);
  };
  if (check.code != 0) return refuse(check.code, store_error_text(check.code));
  if (check.blank) return nullptr;
  // The search relies on the blocks being in file order and finds the first one at or after the
  // offset. With blocks at 512 and 640, a pointer to 600 lands on 640, and the test for equality
  // below refuses it.
  auto block = std::lower_bound(blocks_.begin(), blocks_.end(), check.offset,
                                [](const Region& r, std::uint32_t offset) { return r.offset < offset; });
  if (block == blocks_.end() || block->offset != check.offset) {
    // The store's check passes, but the bytes there are no value block of the file.
    return refuse(nullptr, "no value block of the file begins at " + std::to_string(check.offset));
  }
  BlockValue value = read_block_value(dbv_.bytes(block->offset, block->length), 0);
  if (value.decoded) return item_json(value.item, codepage_);
  Json raw{{"type", value.type}, {"hex", hex(value.raw)}};
  if (!value.problem.empty()) raw["problem"] = value.problem;
  return raw;
}

}  // namespace dbv::tools
