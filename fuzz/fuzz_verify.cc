// The verifier and walker on arbitrary bytes: it must stay inside them and end.
#include <cstddef>
#include <cstdint>

#include "tools/verify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (bool match : {true, false}) {
    dbv::tools::VerifyOptions options;
    options.match_free_extents = match;
    options.max_findings = match ? 500 : 3;
    const dbv::tools::Report report = dbv::tools::verify_dbv({data, size}, options);
    // Regions tile the bytes in order and never reach past them.
    std::uint64_t end = 0;
    for (const dbv::tools::Region& r : report.regions) {
      if (r.offset < end || std::uint64_t{r.offset} + r.length > size) __builtin_trap();
      end = std::uint64_t{r.offset} + r.length;
      (void)dbv::tools::region_name(r.kind);
    }
    if (report.findings.size() > options.max_findings + 1) __builtin_trap();
  }
  return 0;
}
