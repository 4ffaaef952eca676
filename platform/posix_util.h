#pragma once
// Helpers shared by the Linux half of the platform layer. Included only by
// the *_posix.cpp files.

#include <string>
#include <string_view>

namespace fm::posix {

// Path texts are Windows paths; the native path has slashes for backslashes.
inline std::string nativePath(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

}  // namespace fm::posix
