// The store's error codes as a user reads them.
#pragma once

#include <string>

namespace dbv::tools {

// What the code means, as a sentence without a final full stop.
std::string store_error_text(int code);

}  // namespace dbv::tools
