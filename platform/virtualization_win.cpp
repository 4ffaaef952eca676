#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <optional>

#include "platform/env.h"
#include "platform/path.h"
#include "platform/virtualization.h"
#include "platform/win_util.h"

namespace fm {

namespace detail {

bool switchOffAndReadBack() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_DEFAULT, &token)) {
    // A token that cannot even be queried: nothing says virtualization is on.
    return false;
  }
  const win::UniqueHandle owned(token);
  DWORD zero = 0;
  // Wine does not implement this class (FALSE); the read-back decides.
  (void)::SetTokenInformation(token, TokenVirtualizationEnabled, &zero, sizeof zero);
  DWORD enabled = 0;
  DWORD size = 0;
  if (!::GetTokenInformation(token, TokenVirtualizationEnabled, &enabled, sizeof enabled, &size)) return false;
  return enabled != 0;
}

}  // namespace detail

namespace {

// The full path of folder without its drive ("Program Files (x86)\PC LIS"),
// or no value for a path that is not on a drive letter (a network path).
std::optional<std::string> belowDrive(std::string_view folder) {
  Result<std::wstring> w = win::widePath("stat", folder);
  if (!w) return std::nullopt;
  std::wstring full = win::fullPathOf(w.value());
  // The extended-length prefix of a long path is not part of the name.
  if (full.rfind(L"\\\\?\\", 0) == 0 && full.rfind(L"\\\\?\\UNC\\", 0) != 0) full.erase(0, 4);
  if (full.size() < 3 || !std::iswalpha(full[0]) || full[1] != L':' || (full[2] != L'\\' && full[2] != L'/')) {
    return std::nullopt;
  }
  while (!full.empty() && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return win::narrow(full.size() > 3 ? full.substr(3) : std::wstring());
}

std::string storeBelow(const std::string& store, std::string_view folder) {
  const std::optional<std::string> rest = belowDrive(folder);
  if (!rest) return {};
  return rest->empty() ? store : joinPath(store, *rest);
}

// SIDs of the system's own accounts, which have profiles of their own.
bool isSystemAccount(std::wstring_view sid) {
  return sid == L"S-1-5-18" || sid == L"S-1-5-19" || sid == L"S-1-5-20";
}

}  // namespace

std::vector<UserProfile> userProfiles() {
  std::vector<UserProfile> profiles;
  HKEY list = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                      KEY_READ, &list) != ERROR_SUCCESS) {
    return profiles;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t sid[256];
    DWORD sidLength = 256;
    const LSTATUS listed = ::RegEnumKeyExW(list, index, sid, &sidLength, nullptr, nullptr, nullptr, nullptr);
    if (listed == ERROR_MORE_DATA) continue;  // not a SID
    if (listed != ERROR_SUCCESS) break;
    if (isSystemAccount(std::wstring_view(sid, sidLength))) continue;
    // ProfileImagePath is REG_EXPAND_SZ (%SystemDrive%\Users\NAME): asked
    // for as REG_SZ, RegGetValueW expands it; the size it gives for the
    // expanded text may be short, so the buffer grows until it fits.
    std::wstring path(MAX_PATH, L'\0');
    LSTATUS got = ERROR_MORE_DATA;
    for (int tries = 0; got == ERROR_MORE_DATA && tries < 8; ++tries) {
      DWORD bytes = static_cast<DWORD>(path.size() * sizeof(wchar_t));
      got = ::RegGetValueW(list, sid, L"ProfileImagePath", RRF_RT_REG_SZ, nullptr, path.data(), &bytes);
      if (got == ERROR_MORE_DATA) path.resize(std::max<std::size_t>(path.size() * 2, bytes / sizeof(wchar_t) + 1));
    }
    if (got != ERROR_SUCCESS) continue;
    path.resize(::wcsnlen(path.c_str(), path.size()));
    if (path.empty()) continue;
    const std::string folder = win::narrow(path);
    profiles.push_back({baseName(folder), folder});
  }
  ::RegCloseKey(list);
  return profiles;
}

std::string virtualStoreFolder(std::string_view folder) {
  const std::optional<std::string> local = getEnv("LOCALAPPDATA");
  if (!local || local->empty()) return {};
  return storeBelow(joinPath(*local, "VirtualStore"), folder);
}

std::string profileVirtualStoreFolder(std::string_view profile, std::string_view folder) {
  return storeBelow(joinPath(profile, "AppData", "Local", "VirtualStore"), folder);
}

}  // namespace fm
