// `dbv dump`: every region of the file in file order, one a line or as JSON.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "tools/verify.h"

namespace dbv::tools {

// REQUIRES: `report` is the verifier's report on `bytes`. Both return the
// number of unknown regions.
std::size_t print_dump(std::ostream& out, std::span<const std::uint8_t> bytes, const Report& report);
std::size_t print_dump_json(std::ostream& out, const std::string& path, std::span<const std::uint8_t> bytes,
                            const Report& report);

}  // namespace dbv::tools
