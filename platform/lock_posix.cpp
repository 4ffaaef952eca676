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

int flockRetrying(int fd, int operation) {
  for (;;) {
    if (::flock(fd, operation) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

Result<FolderLock> FolderLock::take(std::string_view folder, std::string_view,
                                    const std::function<void()>& onWait) {
  if (!isPathText(folder)) return fsError("open", folder, invalidNameCode());
  const int fd = ::open(posix::nativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fsError("open", folder, errno);
  int error = flockRetrying(fd, LOCK_EX | LOCK_NB);
  if (error == EWOULDBLOCK) {
    if (onWait) onWait();
    error = flockRetrying(fd, LOCK_EX);
  }
  if (error != 0) {
    ::close(fd);
    return fsError("lock", folder, error);
  }
  return FolderLock(fd);
}

void FolderLock::release() {
  if (!held()) return;
  ::close(static_cast<int>(handle_));  // closing releases the lock
  handle_ = kNone;
}

}  // namespace fm
