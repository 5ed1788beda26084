// How a command's own output meets the limits of the machine.
#pragma once

namespace dbv::host {

// A write past the process's file-size limit then fails with an error the
// command can report, where by default the signal would end the process with
// its output cut short and no word said.
void report_file_size_limit_as_error();

}  // namespace dbv::host
