// The benchmarks of several processes on one shared file (shared_bench.cc).
#pragma once

#include <string>

namespace dbv::bench {

// Where the benchmarks' files go.
extern std::string g_dir;

void RegisterShared();

}  // namespace dbv::bench
