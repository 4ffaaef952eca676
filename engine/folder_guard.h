#pragma once
// What Apply Fix and Restore take before they write into a PC LIS folder:
// the folder's lock (platform/lock.h, carried by LIS.exe), after making sure
// that their writes reach the folder itself.

#include <string_view>

#include "platform/lock.h"
#include "platform/result.h"

namespace fm::engine {

// For a folder that validateRoot accepted: waits for the folder's lock (the
// notice of setLockWaitNotice told once when another run holds it) and
// gives it. Errors: the lock's own, when it cannot be taken for another
// reason than another holder.
Result<FolderLock> lockFolder(std::string_view root);

}  // namespace fm::engine
