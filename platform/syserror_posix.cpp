#include <cerrno>
#include <cstring>

#include "platform/syserror.h"

namespace fm {

long lastSystemError() { return errno; }

namespace {
// Beyond every errno value, so that no system call's code is taken for it.
constexpr long kNotRegularFile = 0x10000001;
}  // namespace

std::string systemMessage(long code) {
  if (code == kNotRegularFile) return "not a regular file";
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be in buffer.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  return text;
}

long invalidNameCode() { return EINVAL; }
long ioErrorCode() { return EIO; }
long notRegularFileCode() { return kNotRegularFile; }
bool isNotFoundCode(long code) { return code == ENOENT; }
FileTrouble fileTrouble(long code) {
  return code == EACCES || code == EPERM ? FileTrouble::kDenied : FileTrouble::kOther;
}
long nameTooLongCode() { return ENAMETOOLONG; }
long fileTooLargeCode() { return EFBIG; }

}  // namespace fm
