// Every live value of a DBV file as one row each, in file order.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tools/common/byte_source.h"
#include "tools/common/codepage.h"
#include "tools/common/row_sink.h"
#include "tools/verify/verify.h"

namespace dbv::tools {

// pointer (hexadecimal of the six characters), offset, counter, type, letter,
// value or hex, problem. The pointer is the key; `value` holds any type, and
// the raw bytes where there is only `hex`.
std::vector<Column> value_columns();

struct ExportCount {
  std::size_t values = 0;
  std::size_t skipped = 0;     // blocks with a type code no value carries
  std::size_t unreadable = 0;  // blocks whose bytes are not what their type says
};

// Writes each live value's row as the walk finds its block.
class ValueExporter {
 public:
  // `raw_values`: a value with only hex also gets its bytes as "value":
  // {"hex": ...}, which a SQLite sink stores as a BLOB.
  ValueExporter(ByteSource& source, const Transcoder& codepage, RowSink& sink, bool raw_values = false)
      : source_(source), codepage_(codepage), sink_(sink), raw_values_(raw_values) {}
  void region(const Region& region);
  const ExportCount& count() const { return count_; }

 private:
  ByteSource& source_;
  const Transcoder& codepage_;
  RowSink& sink_;
  bool raw_values_;
  ExportCount count_;
};

// REQUIRES: `report` is the verifier's report on `bytes`. `progress` sees
// the offset reached.
ExportCount export_values(std::span<const std::uint8_t> bytes, const Report& report, const Transcoder& codepage,
                          RowSink& sink, const std::function<void(std::uint64_t)>& progress = {});

}  // namespace dbv::tools
