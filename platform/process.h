#pragma once
// Child processes.

#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace fm {

struct ProcessOutput {
  int exitCode = 0;    // -1 when the child did not end normally (a signal)
  std::string output;  // standard output and standard error, as they came
};

// Runs the program at the full path program with the arguments args (not
// counting the program itself). The child gets this process's environment and
// working folder, reads its standard input from the null device, and writes
// its standard output and standard error into one pipe that is read to its
// end before the wait. No time limit. On Windows the program is started by
// its full path as the application name with a correctly quoted command line
// and no creation flags. An error only when the child could not be started.
Result<ProcessOutput> runCaptured(std::string_view program, std::span<const std::string> args);

// The Windows command line for a program and its arguments: each text is
// quoted only where it needs it (blanks, tabs, quotation marks, or empty),
// by the rules with which Windows programs split their command lines.
std::string windowsCommandLine(std::string_view program, std::span<const std::string> args);

}  // namespace fm
