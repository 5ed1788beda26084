// The walker, check, dump, info and export on arbitrary bytes, and the
// journal's reader on the same bytes taken for a journal: they must stay
// inside the bytes and end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>

#include "format/header.h"
#include "store/journal/journal_record.h"
#include "tools/common/codepage.h"
#include "tools/common/row_sink.h"
#include "tools/export/value_export.h"
#include "tools/verify/check_report.h"
#include "tools/verify/dump.h"
#include "tools/verify/info.h"
#include "tools/verify/verify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dbv::tools;
  static const std::unique_ptr<Transcoder> codepage = [] {
    std::string error;
    return Transcoder::open("437", &error);
  }();
  const std::span<const std::uint8_t> bytes{data, size};
  for (bool match : {true, false}) {
    VerifyOptions options;
    options.match_free_extents = match;
    options.max_findings = match ? 500 : 3;
    const Report report = verify_dbv(bytes, options);
    // Regions tile the bytes in order and never reach past them.
    std::uint64_t end = 0;
    for (const Region& r : report.regions) {
      if (r.offset < end || std::uint64_t{r.offset} + r.length > size) __builtin_trap();
      end = std::uint64_t{r.offset} + r.length;
    }
    if (report.findings.size() > options.max_findings + 1) __builtin_trap();
    if (!match) continue;
    std::ostringstream out;
    print_check(out, report);
    out << json_text(dbv::tools::check_json("F.DBV", report));
    print_dump(out, bytes, report);
    print_dump_json(out, "F.DBV", bytes, report);
    if (size >= dbv::format::hdr::kSize) {  // dbv info refuses anything shorter than a header first
      const FileInfo info = gather_info(bytes, report);
      print_info(out, "F.DBV", info);
      out << json_text(info_json("F.DBV", info));
    }
    if (codepage) {
      std::unique_ptr<RowSink> sink = jsonl_sink(out);
      export_values(bytes, report, *codepage, *sink);
    }
  }
  const auto chain = dbv::journal::decode_chain({reinterpret_cast<const char*>(data), size});
  for (const auto& [offset, run] : dbv::journal::chain_result(chain)) {
    if (run.size() > size) __builtin_trap();
  }
  return 0;
}
