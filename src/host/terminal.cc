/*
 * Asks isatty about each standard descriptor; a closed one counts as no terminal.
 */
#include "host/terminal.h"

#include <unistd.h>

namespace dbv::host {

bool stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }
bool stdout_is_terminal() { return isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace dbv::host
