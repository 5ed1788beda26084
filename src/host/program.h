// Another program run to its end: found on PATH and started without a shell,
// given bytes on its standard input, its standard output and error kept.
// What the dbv command hands to a tool of the system (rsvg-convert draws a
// map's PNG).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dbv::host {

struct ProgramRun {
  bool started = false;  // false: no such program, or it could not be started
  int status = -1;       // its exit status; -1 when a signal ended it
  std::string out;
  std::string err;
};

// REQUIRES: !args.empty(). A program that stops reading its input early is
// no failure of the call (the rest of the input is dropped).
ProgramRun run_program(const std::vector<std::string>& args, std::string_view input);

}  // namespace dbv::host
