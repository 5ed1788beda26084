/*
 * Turns the block regions of a finished report into rows for a sink, in the report's order,
 * decoding each value from the bytes the report was made on.
 */
#include "tools/value_export.h"

#include "tools/block_value.h"
#include "tools/pointer_check.h"
#include "tools/type_codes.h"

namespace dbv::tools {

std::vector<std::string> value_columns() {
  return {"pointer", "offset", "counter", "type", "letter", "value", "hex", "problem"};
}

ExportCount export_values(std::span<const std::uint8_t> bytes, const Report& report, const Transcoder& codepage,
                          RowSink& sink, const std::function<void(std::uint64_t)>& progress) {
  ExportCount count;
  std::size_t step = 0;
  for (const Region& r : report.regions) {
    // Regions of every kind count here, so the first call comes at the 4096th region and a shorter
    // report makes none.
    if (progress && ++step % 4096 == 0) progress(r.offset);
    if (r.kind != RegionKind::kBlock) continue;
    // What the store's check refuses is no live value.
    if (!recognised_type(r.type) || r.type == 0) {
      ++count.skipped;
      continue;
    }
    Json row;
    row["pointer"] = hex(pointer_text(r.offset, r.counter));
    row["offset"] = r.offset;
    row["counter"] = r.counter;
    row["type"] = r.type;
    row["letter"] = type_letter(r.type);
    BlockValue value = read_block_value(bytes, r.offset);
    // An unreadable block still gets its row, so this count is a part of values, not a share
    // beside it.
    if (!value.problem.empty()) ++count.unreadable;
    add_block_value(row, value, codepage);
    sink.write(row);
    ++count.values;
  }
  return count;
}

}  // namespace dbv::tools
