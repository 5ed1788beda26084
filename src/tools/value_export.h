// Every live value of a DBV file as one row each, in file order.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tools/codepage.h"
#include "tools/row_sink.h"
#include "tools/verify.h"

namespace dbv::tools {

// pointer (hexadecimal of the six characters), offset, counter, type, letter,
// value or hex, problem.
std::vector<std::string> value_columns();

struct ExportCount {
  std::size_t values = 0;
  std::size_t skipped = 0;  // blocks with a type code no value carries
  std::size_t unreadable = 0;  // blocks whose bytes are not what their type says
};

// REQUIRES: `report` is the verifier's report on `bytes`. `progress` sees
// the offset reached.
ExportCount export_values(std::span<const std::uint8_t> bytes, const Report& report, const Transcoder& codepage,
                          RowSink& sink, const std::function<void(std::uint64_t)>& progress = {});

}  // namespace dbv::tools
