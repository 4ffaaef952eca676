#pragma once
// Child processes.

#include <optional>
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

// The full path of the program name found through the directories of PATH
// only: empty and relative entries are skipped, the working folder is never
// searched. On Windows the entries are separated by ";" (a quoted entry may
// hold one) and a name without one of the PATHEXT extensions is tried with
// each of them in order; on Linux the entries are separated by ":" and a
// candidate must be an executable file.
std::optional<std::string> findOnPath(std::string_view name);

// The full path of a program named name in the working folder, by the same
// rules, as Windows would find it there before PATH; no value if none.
std::optional<std::string> findInWorkingDir(std::string_view name);

// Whether two paths name the very same file (same volume and file number),
// whatever their spelling.
bool sameFile(std::string_view a, std::string_view b);

// The Windows command line for a program and its arguments: each text is
// quoted only where it needs it (blanks, tabs, quotation marks, or empty),
// by the rules with which Windows programs split their command lines.
std::string windowsCommandLine(std::string_view program, std::span<const std::string> args);

}  // namespace fm
