#include <windows.h>

#include "platform/fonts.h"
#include "platform/win_handles.h"
#include "platform/win_util.h"

namespace fm {

namespace {

int CALLBACK noteFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;  // one face is enough
}

bool familyEnumerable(HDC dc, const wchar_t* family) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  ::lstrcpynW(wanted.lfFaceName, family, LF_FACESIZE);
  bool found = false;
  ::EnumFontFamiliesExW(dc, &wanted, noteFamily, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

std::optional<std::string> substituteOf(const wchar_t* family) {
  win::UniqueRegKey key;
  // The 64-bit view on 64-bit Windows, which a 32-bit program would
  // otherwise not see for keys that are redirected; ignored on 32-bit
  // Windows.
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
                      0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD type = 0, bytes = 0;
  if (::RegQueryValueExW(key.get(), family, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || bytes < sizeof(wchar_t)) return std::nullopt;
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (::RegQueryValueExW(key.get(), family, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(wcsnlen(value.c_str(), value.size()));  // the stored text may or may not end in a zero
  if (value.empty()) return std::nullopt;
  return win::narrow(value);
}

}  // namespace

FontPresence fontPresence() {
  FontPresence presence;
  const win::UniqueWindowDc screen(nullptr);
  if (screen.valid()) {
    presence.calibri = familyEnumerable(screen.get(), L"Calibri");
    presence.arial = familyEnumerable(screen.get(), L"Arial");
  }
  presence.calibriSubstitute = substituteOf(L"Calibri");
  return presence;
}

}  // namespace fm
