#include <windows.h>

#include "platform/held_retry.h"
#include "platform/lock.h"
#include "platform/path.h"
#include "platform/syserror.h"
#include "platform/win_util.h"

namespace fm {

namespace {

// The locked byte: 2^62, far beyond the end of any file.
constexpr DWORD kLockOffsetHigh = 0x40000000;

bool lockByte(HANDLE file, DWORD flags) {
  OVERLAPPED at{};
  at.Offset = 0;
  at.OffsetHigh = kLockOffsetHigh;
  return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at) != 0;
}

}  // namespace

Result<FolderLock> FolderLock::take(std::string_view folder, std::string_view anchor,
                                    const std::function<void()>& onWait) {
  const std::string path = joinPath(folder, anchor);
  Result<std::wstring> w = win::widePath("open", path);
  if (!w) return w.error();
  // Read access is enough for a byte-range lock; every sharing is allowed so
  // that PC LIS and everyone else go on using the file. A scanner that holds
  // the file for a moment is waited for like on every file operation.
  win::UniqueHandle file;
  const long opened = detail::retryWhileHeld([&]() -> long {
    file.reset(::CreateFileW(w.value().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.valid() ? 0 : static_cast<long>(::GetLastError());
  });
  if (opened != 0) return fsError("open", path, opened);
  if (!lockByte(file.get(), LOCKFILE_FAIL_IMMEDIATELY)) {
    const long error = static_cast<long>(::GetLastError());
    // Another holder answers ERROR_LOCK_VIOLATION (ERROR_IO_PENDING on some
    // redirectors); anything else is a lock that cannot be had at all.
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return fsError("lock", path, error);
    if (onWait) onWait();
    if (!lockByte(file.get(), 0)) return fsError("lock", path, static_cast<long>(::GetLastError()));
  }
  return FolderLock(reinterpret_cast<std::intptr_t>(file.release()));
}

void FolderLock::release() {
  if (!held()) return;
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  handle_ = kNone;
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  ::UnlockFileEx(file, 0, 1, 0, &at);
  ::CloseHandle(file);
}

}  // namespace fm
