// What `dbv pack` tells: the bytes before and after, the values kept and
// dropped, each table's pointers, the warnings; as text or one JSON object.
#pragma once

#include <ostream>
#include <string>

#include "tools/common/value_json.h"
#include "tools/pack/pack.h"

namespace dbv::tools {

void print_pack(std::ostream& out, const std::string& path, const PackResult& result, bool dry_run);
Json pack_json(const std::string& path, const PackResult& result, bool dry_run);

}  // namespace dbv::tools
