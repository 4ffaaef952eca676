#include <windows.h>

#include "platform/held_retry.h"
#include "platform/lock.h"
#include "platform/path.h"
#include "platform/syserror.h"
#include "platform/win_handles.h"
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

// Opens the anchor for the lock. Read access is enough for a byte-range
// lock. Reading and writing are shared, so that PC LIS starts and runs from
// the file and everyone else goes on reading it; deleting is not: a rename
// of the file (an updater putting a new LIS.exe in place) would take the
// lock away with the old file and let a second run lock the new one. A
// scanner that holds the file for a moment is waited for like on every file
// operation.
Result<win::UniqueFile> openAnchor(const std::string& path) {
  Result<std::wstring> w = win::widePath(Op::kOpen, path);
  if (!w) return w.error();
  win::UniqueFile file;
  const long opened = detail::retryWhileHeld([&]() -> long {
    file.reset(::CreateFileW(w.value().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.valid() ? 0 : static_cast<long>(::GetLastError());
  });
  if (opened != 0) return fsError(Op::kOpen, path, opened);
  return file;
}

// Another holder answers ERROR_LOCK_VIOLATION (ERROR_IO_PENDING on some
// redirectors); anything else is a lock that cannot be had at all.
bool heldByAnother(long error) { return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING; }

// Opens the anchor and tries its byte once: the handle with the byte locked,
// or, when another holder has it, the handle without it and busy set.
Result<win::UniqueFile> openAndTryLock(const std::string& path, bool& busy) {
  busy = false;
  Result<win::UniqueFile> file = openAnchor(path);
  if (!file) return file.error();
  if (lockByte(file.value().get(), LOCKFILE_FAIL_IMMEDIATELY)) return file;
  const long error = static_cast<long>(::GetLastError());
  if (!heldByAnother(error)) return fsError(Op::kLock, path, error);
  busy = true;
  return file;
}

}  // namespace

Result<FolderLock> FolderLock::take(std::string_view folder, std::string_view anchor,
                                    const std::function<void()>& onWait) {
  const std::string path = joinPath(folder, anchor);
  bool busy = false;
  Result<win::UniqueFile> file = openAndTryLock(path, busy);
  if (!file) return file.error();
  if (busy) {
    if (onWait) onWait();
    if (!lockByte(file.value().get(), 0))
      return fsError(Op::kLock, path, static_cast<long>(::GetLastError()));
  }
  return FolderLock(reinterpret_cast<std::intptr_t>(file.value().release()));
}

Result<FolderLock> FolderLock::tryTake(std::string_view folder, std::string_view anchor) {
  bool busy = false;
  Result<win::UniqueFile> file = openAndTryLock(joinPath(folder, anchor), busy);
  if (!file) return file.error();
  if (busy) return FolderLock(kNone);
  return FolderLock(reinterpret_cast<std::intptr_t>(file.value().release()));
}

void FolderLock::release() {
  if (!held()) return;
  const win::UniqueFile file(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  ::UnlockFileEx(file.get(), 0, 1, 0, &at);
}

}  // namespace fm
