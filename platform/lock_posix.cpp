/*
 * Locks the folder through an exclusive flock on a descriptor of the directory itself. Both entry
 * points open it and try once without blocking; on success the descriptor passes to the
 * FolderLock, and closing it in release ends the lock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/lock.h"
#include "platform/path.h"
#include "platform/posix_util.h"
#include "platform/syserror.h"

namespace fm {

namespace {

// Gives 0 or the errno value; a signal that interrupts a waiting call (EINTR) only starts it
// again.
int flockRetrying(int fd, int operation) {
  for (;;) {
    if (::flock(fd, operation) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

Result<int> openFolder(std::string_view folder) {
  if (!isPathText(folder)) return fsError(Op::kOpen, folder, invalidNameCode());
  // Without O_CLOEXEC a program started during the run would inherit the descriptor and could keep
  // the folder locked after release.
  const int fd = ::open(posix::nativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fsError(Op::kOpen, folder, errno);
  return fd;
}

}  // namespace

Result<FolderLock> FolderLock::take(std::string_view folder, std::string_view,
                                    const std::function<void()>& onWait) {
  Result<int> opened = openFolder(folder);
  if (!opened) return opened.error();
  const int fd = opened.value();
  int error = flockRetrying(fd, LOCK_EX | LOCK_NB);
  // Only a real holder gets here, so onWait is not called for a free folder.
  if (error == EWOULDBLOCK) {
    if (onWait) onWait();
    error = flockRetrying(fd, LOCK_EX);
  }
  if (error != 0) {
    ::close(fd);
    return fsError(Op::kLock, folder, error);
  }
  return FolderLock(fd);
}

Result<FolderLock> FolderLock::tryTake(std::string_view folder, std::string_view) {
  Result<int> opened = openFolder(folder);
  if (!opened) return opened.error();
  const int fd = opened.value();
  const int error = flockRetrying(fd, LOCK_EX | LOCK_NB);
  if (error == 0) return FolderLock(fd);
  ::close(fd);
  if (error == EWOULDBLOCK) return FolderLock(kNone);
  return fsError(Op::kLock, folder, error);
}

void FolderLock::release() {
  if (!held()) return;
  ::close(static_cast<int>(handle_));  // closing releases the lock
  handle_ = kNone;
}

}  // namespace fm
