/*
 * Ignores SIGXFSZ process-wide, so an oversized write fails with EFBIG.
 */
#include "host/output_limits.h"

#include <csignal>

namespace dbv::host {

void report_file_size_limit_as_error() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace dbv::host
