#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/lock.h"
#include "platform/path.h"
#include "platform/posix_util.h"

namespace fm {

FolderLock::FolderLock(std::string_view folder) {
  if (!isPathText(folder)) return;
  const int fd = ::open(posix::nativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return;
    }
  }
  handle_ = fd;
}

FolderLock::~FolderLock() {
  if (held()) ::close(static_cast<int>(handle_));  // closing releases the lock
}

}  // namespace fm
