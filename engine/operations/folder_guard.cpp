/*
 * Serializes work on one folder through its lock, probes that lock without keeping it, and lists
 * files that were redirected elsewhere. The wait notice is shared by the whole process.
 */
#include "engine/operations/folder_guard.h"

#include <functional>
#include <mutex>
#include <utility>

#include "engine/operations/operations.h"
#include "engine/rewrite/templates.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/virtualization.h"

namespace fm::engine {

namespace {

std::mutex noticeGuard;
std::function<void()> waitNotice;

}  // namespace

void setLockWaitNotice(std::function<void()> notice) {
  const std::lock_guard<std::mutex> held(noticeGuard);
  waitNotice = std::move(notice);
}

Result<FolderLock> lockFolder(std::string_view root) {
  // With file virtualization on, every write would land in the VirtualStore
  // and read back from there as if it had worked.
  if (fileVirtualizationOn()) return Error(Kind::virtOn);
  // Copied out so that noticeGuard is free again before take waits: a notice that calls
  // setLockWaitNotice would otherwise deadlock on it.
  std::function<void()> notice;
  {
    const std::lock_guard<std::mutex> held(noticeGuard);
    notice = waitNotice;
  }
  return FolderLock::take(root, "LIS.exe", notice);
}

bool operationRunning(std::string_view root) {
  const Result<FolderLock> tried = FolderLock::tryTake(root, "LIS.exe");
  // An error and a lock gained both give false; only a try that worked without getting the lock
  // means another holder.
  return tried && !tried.value().held();
}

std::vector<std::string> virtualStoreCopies(std::string_view root) {
  std::vector<std::string> names;
  const std::string store = virtualStoreFolder(root);
  if (store.empty()) return names;
  Result<std::vector<DirEntry>> entries = listDir(joinPath(store, "files", "template"));
  if (!entries) return names;
  for (const DirEntry& entry : entries.value()) {
    if (!entry.isDir) names.push_back(entry.name);
  }
  return names;
}

}  // namespace fm::engine
