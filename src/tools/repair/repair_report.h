// What `dbv repair` tells: what it found, what it rebuilt, the value blocks
// it kept and the regions it could not place; as text or as one JSON object.
#pragma once

#include <ostream>
#include <string>

#include "tools/common/value_json.h"
#include "tools/repair/repair.h"

namespace dbv::tools {

void print_repair(std::ostream& out, const std::string& path, const RepairResult& result);
Json repair_json(const std::string& path, const RepairResult& result);

}  // namespace dbv::tools
