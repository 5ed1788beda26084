// The verifier: walks the bytes of a DBV file and reports everything that is
// not as the store leaves a file, each finding with the file offset where it
// stands. It keeps going after the first finding and stays inside the bytes on
// any input, however damaged. It reads its bytes from a span or, in bounded
// memory, from a ByteSource (tools/common/byte_source.h,
// tools/common/paged_file.h), and can hand each region to a callback instead of
// keeping them all.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbv/inspect.h"

namespace dbv::tools {

class ByteSource;

// The walk's findings and regions are the public inspection API's.
using inspect::Finding;
using inspect::Region;
using inspect::region_name;
using inspect::RegionKind;
using inspect::Report;
using VerifyOptions = inspect::CheckOptions;

Report verify_dbv(std::span<const std::uint8_t> bytes, const VerifyOptions& options = {});
// The same over bytes read as they are needed (a file of any size in bounded memory).
Report verify_dbv(ByteSource& source, const VerifyOptions& options = {});

}  // namespace dbv::tools
