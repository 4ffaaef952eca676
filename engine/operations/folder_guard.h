#pragma once
// What Apply Fix and Restore take before they write into a PC LIS folder:
// the folder's lock (platform/lock.h, carried by LIS.exe), after making sure
// that their writes reach the folder itself.

#include <string>
#include <string_view>
#include <vector>

#include "platform/lock.h"
#include "platform/result.h"

namespace fm::engine {

// For a folder that validateRoot accepted: refuses with an error of kind
// virtOn while UAC file virtualization is on for this process
// (platform/virtualization.h); else waits for the folder's lock (the notice
// of setLockWaitNotice told once when another run holds it) and gives it.
// Errors: the lock's own, when it cannot be taken for another reason than
// another holder.
Result<FolderLock> lockFolder(std::string_view root);

// Whether an Apply Fix or Restore (of any copy of the tool, any user, any
// PC) is working on root now: its lock is tried without waiting and let go
// at once. No when the lock cannot be tried at all (LIS.exe cannot be
// opened): nothing then says that a run works.
bool operationRunning(std::string_view root);

// The names of the files that an earlier run with file virtualization on
// (of this or any other tool) left in the VirtualStore in place of root's
// files\template, in the system's order: copies that PC LIS never sees.
// None where there is no VirtualStore or nothing in it.
std::vector<std::string> virtualStoreCopies(std::string_view root);

}  // namespace fm::engine
