#pragma once
// A lock per PC LIS folder, held for a whole operation, that also keeps a
// second running copy of the tool out: on Windows a named mutex keyed by the
// folder's full path compared without letter case, on Linux flock on the
// folder itself. Creating the lock writes nothing into the folder.

#include <cstdint>
#include <string_view>

namespace fm {

class FolderLock {
public:
  // Waits until no other holder (thread or process) has the folder's lock
  // and takes it. A lock that cannot be set up at all (a folder that cannot
  // be opened, for instance) is not taken; the operation then goes on, and
  // its own checks report the folder.
  explicit FolderLock(std::string_view folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool held() const { return handle_ != kNone; }

private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

}  // namespace fm
