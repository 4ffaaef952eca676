#include <windows.h>

#include "platform/lock.h"
#include "platform/sha256.h"
#include "platform/win_util.h"

namespace fm {

namespace {

// The mutex name for a folder: its full path, upper-cased as the file system
// compares names, digested (a mutex name holds no backslash).
std::wstring mutexName(std::string_view folder) {
  Result<std::wstring> w = win::widePath("lock", folder);
  if (!w) return {};
  std::wstring full = win::fullPathOf(w.value());
  if (full.empty()) return {};
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  std::wstring upper(full.size(), L'\0');
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.c_str(), static_cast<int>(full.size()),
                      upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0) == 0) {
    return {};
  }
  Sha256 sha;
  sha.update(win::narrow(upper));
  Result<std::string> digest = sha.finishHex();
  if (!digest) return {};
  return win::wide("Global\\HalvoranLISFontmend-" + digest.value());
}

}  // namespace

FolderLock::FolderLock(std::string_view folder) {
  const std::wstring name = mutexName(folder);
  if (name.empty()) return;
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) mutex = ::CreateMutexW(nullptr, FALSE, name.substr(7).insert(0, L"Local\\").c_str());
  if (mutex == nullptr) return;
  const DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
  // An abandoned mutex (its holder died) is ours now, like a released one.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    ::CloseHandle(mutex);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(mutex);
}

FolderLock::~FolderLock() {
  if (!held()) return;
  const HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
}

}  // namespace fm
