/*
 * Gives the tools the library's own sentence for an error code.
 */
#include "tools/common/error_text.h"

#include "dbv/errors.h"

namespace dbv::tools {

std::string store_error_text(int code) { return error_text(code); }

}  // namespace dbv::tools
