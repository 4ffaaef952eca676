#pragma once
// A lock per PC LIS folder, held for a whole operation, that keeps every
// other run out of the same folder: another thread, another copy of the tool,
// another user or session, an elevated or a scheduled run, another PC that
// reaches the folder over the network, however it spells the folder's path.
//
// Windows: an exclusive byte-range lock (LockFileEx) on one byte far beyond
// the end of a file that is in the folder anyway (the caller names it: the
// engine uses LIS.exe). The lock belongs to the file, not to a name, so 8.3
// names, mapped drives and their UNC paths, and junctions all meet on it; no
// byte of the file is read or written, and PC LIS reads, maps and runs the
// file as before (a byte-range lock only stops reads and writes of its own
// range, and nothing reads there). The system releases it when the holder's
// handle closes, also when the holder dies. Nothing is created or removed in
// the folder, so a run that writes nothing leaves it as it was. The file is
// held open without delete sharing, so that while the lock is held it cannot
// be renamed, deleted or replaced by a rename (an updater that tries fails
// and can try again once the run has ended): the lock stays with the file
// that the folder's name leads to, and every other run meets it there.
//
// Linux: flock on the folder itself, with the same properties.

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/result.h"

namespace fm {

class FolderLock {
 public:
  // Takes the lock of folder, whose file anchor (a plain name; Windows only)
  // carries it. When another holder has it, onWait (if given) is told once
  // and the call waits until the lock is free. A lock that cannot be taken for
  // any other reason is an error in the form of platform/syserror.h, with
  // the operation word open (the file or folder) or lock.
  static Result<FolderLock> take(std::string_view folder, std::string_view anchor,
                                 const std::function<void()>& onWait = nullptr);

  // The same without waiting: a lock that is not held() when another holder
  // has it (a run is working on the folder), else the lock, held.
  static Result<FolderLock> tryTake(std::string_view folder, std::string_view anchor);

  FolderLock(FolderLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() { release(); }

  bool held() const { return handle_ != kNone; }

 private:
  static constexpr std::intptr_t kNone = -1;
  explicit FolderLock(std::intptr_t handle) : handle_(handle) {}
  void release();
  std::intptr_t handle_ = kNone;
};

inline FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

}  // namespace fm
