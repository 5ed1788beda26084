/*
 * Turns the regions of a verifier's report into rows for a sink, in the report's order.
 * `export_values` hands the regions one by one to a `ValueExporter`, which passes over those that
 * are not live values, reads the block's bytes through the source, decodes them and writes the
 * row. The exporter keeps the counts that are returned at the end.
 */
#include "tools/export/value_export.h"

#include "tools/common/block_value.h"
#include "tools/common/pointer_check.h"
#include "tools/common/type_codes.h"

namespace dbv::tools {

std::vector<Column> value_columns() {
  return {{"pointer", "TEXT", true}, {"offset", "INTEGER"}, {"counter", "INTEGER"}, {"type", "INTEGER"},
          {"letter", "TEXT"},        {"value", ""},         {"hex", "TEXT"},        {"problem", "TEXT"}};
}

void ValueExporter::region(const Region& r) {
  if (r.kind != RegionKind::kBlock) return;
  // What the store's check refuses is no live value.
  if (!recognised_type(r.type) || r.type == 0) {
    ++count_.skipped;
    return;
  }
  Json row;
  row["pointer"] = hex(pointer_text(r.offset, r.counter));
  row["offset"] = r.offset;
  row["counter"] = r.counter;
  row["type"] = r.type;
  row["letter"] = type_letter(r.type);
  BlockValue value = read_block_value(source_.bytes(r.offset, r.length), 0);
  // An unreadable block still gets its row, so it counts among the values too.
  if (!value.problem.empty()) ++count_.unreadable;
  add_block_value(row, value, codepage_);
  if (raw_values_ && !row.contains("value") && row.contains("hex")) row["value"] = Json{{"hex", row["hex"]}};
  sink_.write(row);
  ++count_.values;
}

ExportCount export_values(std::span<const std::uint8_t> bytes, const Report& report, const Transcoder& codepage,
                          RowSink& sink, const std::function<void(std::uint64_t)>& progress) {
  SpanSource source(bytes);
  ValueExporter exporter(source, codepage, sink);
  std::size_t step = 0;
  for (const Region& r : report.regions) {
    // Called at the 4096th region, the 8192nd and so on; a shorter report makes no call.
    if (progress && ++step % 4096 == 0) progress(r.offset);
    exporter.region(r);
  }
  return exporter.count();
}

}  // namespace dbv::tools
