// `dbv check`: "ok", or one "OFFSET: finding" a line in file order.
#pragma once

#include <ostream>
#include <string>

#include "tools/common/value_json.h"
#include "tools/verify/verify.h"

namespace dbv::tools {

// The findings in file order (a stable sort, so one place keeps the order in
// which they were found); the count of dropped findings stays last.
using inspect::ordered_findings;
void print_check(std::ostream& out, const Report& report);
Json check_json(const std::string& path, const Report& report);

}  // namespace dbv::tools
