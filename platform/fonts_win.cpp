#include <windows.h>

#include "platform/fonts.h"
#include "platform/win_util.h"

namespace fm {

namespace {

// Owner of the screen's device context.
class ScreenDc {
public:
  ScreenDc() : dc_(::GetDC(nullptr)) {}
  ~ScreenDc() {
    if (dc_ != nullptr) ::ReleaseDC(nullptr, dc_);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC get() const { return dc_; }

private:
  HDC dc_;
};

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

// Owner of an open registry key.
class RegKey {
public:
  ~RegKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

private:
  HKEY key_ = nullptr;
};

std::optional<std::string> substituteOf(const wchar_t* family) {
  RegKey key;
  // The 64-bit view on 64-bit Windows, which a 32-bit program would
  // otherwise not see for keys that are redirected; ignored on 32-bit
  // Windows.
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.out()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD type = 0, bytes = 0;
  if (::RegQueryValueExW(key.get(), family, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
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
  const ScreenDc screen;
  if (screen.get() != nullptr) {
    presence.calibri = familyEnumerable(screen.get(), L"Calibri");
    presence.arial = familyEnumerable(screen.get(), L"Arial");
  }
  presence.calibriSubstitute = substituteOf(L"Calibri");
  return presence;
}

}  // namespace fm
