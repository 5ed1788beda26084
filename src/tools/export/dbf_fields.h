// The fields of a dBase record as JSON values, pointer fields resolved.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/common/byte_source.h"
#include "tools/common/codepage.h"
#include "tools/common/memo_file.h"
#include "tools/common/value_json.h"
#include "tools/verify/verify.h"

namespace dbv::tools {

struct TableField {
  std::string name;
  char type = 'C';         // the table's own letter: C, N, F, L, D, M ...
  std::size_t offset = 0;  // in the record, its deletion flag at 0
  std::size_t width = 0;
  int decimals = 0;
  bool pointer = false;
};

class FieldReader {
 public:
  // REQUIRES: `blocks` are the value blocks of the verifier's walk of `dbv`,
  // in file order; all outlive the reader.
  FieldReader(ByteSource& dbv, const std::vector<Region>& blocks, const Transcoder& codepage,
              const MemoFile* memos = nullptr);

  // The field's value. Character fields lose their trailing blanks; blank
  // numbers, dates and logicals are null. A memo field gives its text from the
  // memo file (null for none, or with an entry in `errors` when it cannot be
  // read). A pointer field gives the value it
  // designates (null for a blank pointer), or null with an entry in `errors`.
  // REQUIRES: the field lies inside `record`.
  Json read(const TableField& field, std::string_view record, Json& errors) const;

 private:
  Json resolve(const TableField& field, std::string_view six, Json& errors) const;
  Json memo(const TableField& field, std::string_view number, Json& errors) const;

  ByteSource& dbv_;
  const Transcoder& codepage_;
  const std::vector<Region>& blocks_;
  const MemoFile* memos_;
};

}  // namespace dbv::tools
