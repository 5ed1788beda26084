// Whether the process's standard streams are terminals (progress is drawn
// and lines are edited only on one).
#pragma once

namespace dbv::host {

bool stdin_is_terminal();
bool stdout_is_terminal();
bool stderr_is_terminal();

}  // namespace dbv::host
