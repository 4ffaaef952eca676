/*
 * Keeps one process-wide wait notice behind a mutex and hands each lock attempt its own copy.
 */
#include "engine/folder_guard.h"

#include <functional>
#include <mutex>
#include <utility>

#include "engine/operations.h"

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
  // Copied so that noticeGuard is free during the wait: setLockWaitNotice never blocks on it.
  std::function<void()> notice;
  {
    const std::lock_guard<std::mutex> held(noticeGuard);
    notice = waitNotice;
  }
  return FolderLock::take(root, "LIS.exe", notice);
}

}  // namespace fm::engine
