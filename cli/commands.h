#pragma once
// The commands of fontmend. Each writes its report to standard output and
// its error to standard error and gives the exit status: 0 success (noNeed
// included), 1 the operation failed.

#include "cli/options.h"

namespace fm::cli {

int runScan(const Options& options);
int runApply(const Options& options);
int runRestore(const Options& options);
int runBackups(const Options& options);

}  // namespace fm::cli
