#pragma once
// For the generators of sample installations: writes a file with every
// missing folder on the way, or prints the error and ends the program with
// exit status 1.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "i18n/say.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace fm::sample {

inline void writeOrExit(const std::string& path, const std::string& bytes) {
  Status made = makeDirs(dirName(path));
  Status written = made ? writeWholeFile(path, bytes) : made;
  if (!written) {
    std::fprintf(stderr, "%s\n", i18n::say(written.error()).c_str());
    std::exit(1);
  }
}

}  // namespace fm::sample
