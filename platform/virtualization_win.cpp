#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <optional>

#include "platform/env.h"
#include "platform/path.h"
#include "platform/syserror.h"
#include "platform/virtualization.h"
#include "platform/win_handles.h"
#include "platform/win_util.h"

namespace fm {

namespace detail {

bool switchOffAndReadBack() {
  win::UniqueHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_DEFAULT, token.put())) {
    // A token that cannot even be queried: nothing says virtualization is on.
    return false;
  }
  DWORD zero = 0;
  // Wine does not implement this class (FALSE); the read-back decides.
  (void)::SetTokenInformation(token.get(), TokenVirtualizationEnabled, &zero, sizeof zero);
  DWORD enabled = 0;
  DWORD size = 0;
  if (!::GetTokenInformation(token.get(), TokenVirtualizationEnabled, &enabled, sizeof enabled, &size))
    return false;
  return enabled != 0;
}

}  // namespace detail

namespace {

// A path without the extended-length prefix ("\\?\C:\..." as "C:\...",
// "\\?\UNC\server\share" as "\\server\share").
std::wstring withoutLongPrefix(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + path.substr(7);
  if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);
  return path;
}

// The final path of the folder opened, or the error of opening it or of
// asking its path.
Result<std::wstring> finalPathOf(std::string_view folder) {
  Result<std::wstring> w = win::widePath(Op::kOpen, folder);
  if (!w) return w.error();
  // Neither read nor write access: only the name is asked for.
  const win::UniqueFile handle(::CreateFileW(w.value().c_str(), 0,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return fsError(Op::kOpen, folder, lastSystemError());
  std::wstring path(MAX_PATH, L'\0');
  for (int tries = 0; tries < 4; ++tries) {
    const DWORD n = ::GetFinalPathNameByHandleW(handle.get(), path.data(), static_cast<DWORD>(path.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return fsError(Op::kStat, folder, lastSystemError());
    if (n < path.size()) {
      path.resize(n);
      return withoutLongPrefix(path);
    }
    path.resize(n + 1);
  }
  return fsError(Op::kStat, folder, ERROR_INSUFFICIENT_BUFFER);
}

// The real path of folder without its drive ("Program Files (x86)\PC LIS"),
// or no value for a path that is not on a drive letter (a network path).
// Where the folder cannot be opened, its full path as written.
std::optional<std::string> belowDrive(std::string_view folder) {
  std::wstring full;
  if (Result<std::wstring> real = finalPathOf(folder)) {
    full = real.value();
  } else {
    Result<std::wstring> w = win::widePath(Op::kStat, folder);
    if (!w) return std::nullopt;
    full = withoutLongPrefix(win::fullPathOf(w.value()));
  }
  if (full.size() < 3 || !std::iswalpha(full[0]) || full[1] != L':' ||
      (full[2] != L'\\' && full[2] != L'/')) {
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
  win::UniqueRegKey list;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                      KEY_READ, list.put()) != ERROR_SUCCESS) {
    return profiles;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t sid[256];
    DWORD sidLength = 256;
    const LSTATUS listed =
        ::RegEnumKeyExW(list.get(), index, sid, &sidLength, nullptr, nullptr, nullptr, nullptr);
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
      got = ::RegGetValueW(list.get(), sid, L"ProfileImagePath", RRF_RT_REG_SZ, nullptr, path.data(), &bytes);
      if (got == ERROR_MORE_DATA)
        path.resize(std::max<std::size_t>(path.size() * 2, bytes / sizeof(wchar_t) + 1));
    }
    if (got != ERROR_SUCCESS) continue;
    path.resize(::wcsnlen(path.c_str(), path.size()));
    if (path.empty()) continue;
    const std::string folder = win::narrow(path);
    profiles.push_back({baseName(folder), folder, win::narrow(std::wstring_view(sid, sidLength))});
  }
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

Result<std::string> realFolderPath(std::string_view folder) {
  Result<std::wstring> real = finalPathOf(folder);
  if (!real) return real.error();
  return win::narrow(real.value());
}

namespace {

constexpr const wchar_t* kPolicies = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr const wchar_t* kSideBySide = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SideBySide";
constexpr const wchar_t* kLayers = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";

// A failed read of the key, or of its value: said "read KEY VALUE: ...".
Error registryError(std::wstring_view key, std::wstring_view value, LSTATUS status) {
  std::wstring name(key);
  if (!value.empty()) name.append(L" ").append(value);
  return Error::system(Op::kRead, {win::narrow(name)}, static_cast<long>(status));
}

// A value of HKLM as the 64-bit system reads it (the 64-bit registry view,
// also from a 32-bit process).
LSTATUS machineValue(const wchar_t* key, const wchar_t* value, DWORD flags, void* data, DWORD* size) {
  win::UniqueRegKey opened;
  const LSTATUS status =
      ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, opened.put());
  if (status != ERROR_SUCCESS) return status;
  return ::RegGetValueW(opened.get(), nullptr, value, flags, nullptr, data, size);
}

RegistryDword machineDword(const wchar_t* key, const wchar_t* value) {
  RegistryDword read;
  DWORD data = 0;
  DWORD size = sizeof data;
  const LSTATUS status = machineValue(key, value, RRF_RT_REG_DWORD, &data, &size);
  if (status == ERROR_SUCCESS) {
    read.state = RegistryDword::State::kSet;
    read.value = data;
  } else if (status == ERROR_FILE_NOT_FOUND) {
    read.state = RegistryDword::State::kAbsent;
  } else {
    read.state = RegistryDword::State::kUnreadable;
    read.error = registryError(std::wstring(L"HKLM\\") + key, value, status);
  }
  return read;
}

bool sameText(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// The layers of program in the Layers key under root: its values are named
// by a program's path, written as its user or the Compatibility tab wrote
// it; a value counts when its path is program's path as written, its real
// path, or resolves to that real path (an 8.3 spelling, a SUBST drive).
CompatLayers layersUnder(HKEY root, const std::wstring& rootName, std::string_view program,
                         REGSAM view = KEY_WOW64_64KEY) {
  CompatLayers found;
  win::UniqueRegKey key;
  const LSTATUS opened = ::RegOpenKeyExW(root, kLayers, 0, KEY_READ | view, key.put());
  if (opened == ERROR_FILE_NOT_FOUND) return found;
  if (opened != ERROR_SUCCESS) {
    found.state = CompatLayers::State::kUnreadable;
    found.error = registryError(rootName + L"\\" + kLayers, L"", opened);
    return found;
  }
  const Result<std::wstring> written = win::widePath(Op::kOpen, program);
  std::wstring typed = written ? win::fullPathOf(written.value()) : std::wstring();
  const Result<std::wstring> real = finalPathOf(program);
  for (DWORD index = 0;; ++index) {
    std::vector<wchar_t> name(32768);  // the longest value name
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD type = 0;
    const LSTATUS listed =
        ::RegEnumValueW(key.get(), index, name.data(), &nameLength, nullptr, &type, nullptr, nullptr);
    if (listed == ERROR_NO_MORE_ITEMS) break;
    if (listed != ERROR_SUCCESS) {
      found.state = CompatLayers::State::kUnreadable;
      found.error = registryError(rootName + L"\\" + kLayers, L"", listed);
      break;
    }
    const std::wstring_view path(name.data(), nameLength);
    bool same = (!typed.empty() && sameText(path, typed)) || (real && sameText(path, real.value()));
    if (!same && real && path.size() >= 8 && sameText(path.substr(path.size() - 8), L"\\LIS.exe")) {
      const Result<std::wstring> other = finalPathOf(win::narrow(path));
      same = other && sameText(other.value(), real.value());
    }
    if (!same || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
    std::wstring data(1024, L'\0');
    DWORD bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    const LSTATUS got = ::RegGetValueW(key.get(), nullptr, std::wstring(path).c_str(),
                                       RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr, data.data(), &bytes);
    if (got != ERROR_SUCCESS) {
      found.state = CompatLayers::State::kUnreadable;
      found.error = registryError(rootName + L"\\" + kLayers, path, got);
      break;
    }
    data.resize(::wcsnlen(data.c_str(), data.size()));
    found.state = CompatLayers::State::kSet;
    found.layers += (found.layers.empty() ? "" : " ") + win::narrow(data);
  }
  return found;
}

std::string machineWord(USHORT machine) {
  switch (machine) {
    case IMAGE_FILE_MACHINE_I386:
      return "x86";
    case IMAGE_FILE_MACHINE_AMD64:
      return "x64";
    case IMAGE_FILE_MACHINE_ARM64:
      return "arm64";
    default:
      return "other";
  }
}

// The machine Windows itself runs as: IsWow64Process2 where the system has
// it (Windows 10 1709 and later), else the processor of GetNativeSystemInfo.
std::string nativeMachine() {
  using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  const auto isWow64Process2 = reinterpret_cast<IsWow64Process2Fn>(
      reinterpret_cast<void*>(win::newerFunction(L"kernel32.dll", "IsWow64Process2")));
  USHORT process = 0, native = 0;
  if (isWow64Process2 && isWow64Process2(::GetCurrentProcess(), &process, &native))
    return machineWord(native);
  SYSTEM_INFO info{};
  ::GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "x86";
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "x64";
    case PROCESSOR_ARCHITECTURE_ARM64:
      return "arm64";
    default:
      return "other";
  }
}

// A folder of HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion (the 64-bit
// view, which names both Program Files folders) or the Windows folder, as
// its real path; none where it is not there.
std::optional<std::string> realOf(const std::wstring& path) {
  if (path.empty()) return std::nullopt;
  Result<std::wstring> real = finalPathOf(win::narrow(path));
  if (!real) return std::nullopt;
  return win::narrow(real.value());
}

std::wstring machineText(const wchar_t* key, const wchar_t* value) {
  std::wstring data(MAX_PATH, L'\0');
  DWORD bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  if (machineValue(key, value, RRF_RT_REG_SZ, data.data(), &bytes) != ERROR_SUCCESS) {
    return {};
  }
  data.resize(::wcsnlen(data.c_str(), data.size()));
  return data;
}

std::vector<std::string> protectedFolders() {
  constexpr const wchar_t* kCurrentVersion = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  std::wstring windows(MAX_PATH, L'\0');
  const UINT n = ::GetSystemWindowsDirectoryW(windows.data(), static_cast<UINT>(windows.size()));
  windows.resize(n < windows.size() ? n : 0);
  std::wstring programData =
      machineText(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", L"ProgramData");
  if (programData.empty()) programData = win::wide(getEnv("ProgramData").value_or(""));
  std::vector<std::string> folders;
  for (const std::wstring& path :
       {machineText(kCurrentVersion, L"ProgramFilesDir"),
        machineText(kCurrentVersion, L"ProgramFilesDir (x86)"), windows, programData}) {
    const std::optional<std::string> real = realOf(path);
    if (real && std::find(folders.begin(), folders.end(), *real) == folders.end()) folders.push_back(*real);
  }
  return folders;
}

}  // namespace

SystemVirtualizationFacts systemVirtualizationFacts(std::string_view program) {
  SystemVirtualizationFacts facts;
  facts.windows = true;
  facts.nativeMachine = nativeMachine();
  facts.enableLua = machineDword(kPolicies, L"EnableLUA");
  facts.enableVirtualization = machineDword(kPolicies, L"EnableVirtualization");
  facts.preferExternalManifest = machineDword(kSideBySide, L"PreferExternalManifest");
  // The Compatibility tab writes the 64-bit view of HKLM; a 32-bit
  // program's setup may have written the 32-bit one (Wow6432Node), which
  // counts as well.
  facts.machineLayers = layersUnder(HKEY_LOCAL_MACHINE, L"HKLM", program);
  if (facts.machineLayers.state == CompatLayers::State::kNone) {
    facts.machineLayers = layersUnder(HKEY_LOCAL_MACHINE, L"HKLM (32-bit view)", program, KEY_WOW64_32KEY);
  }
  facts.protectedFolders = protectedFolders();
  return facts;
}

CompatLayers userCompatLayers(std::string_view sid, std::string_view program) {
  if (sid.empty()) return layersUnder(HKEY_CURRENT_USER, L"HKCU", program);
  const std::wstring name = win::wide(sid);
  win::UniqueRegKey hive;
  const LSTATUS opened = ::RegOpenKeyExW(HKEY_USERS, name.c_str(), 0, KEY_READ, hive.put());
  CompatLayers layers;
  if (opened == ERROR_FILE_NOT_FOUND) {
    layers.state = CompatLayers::State::kNotLoaded;
    return layers;
  }
  if (opened != ERROR_SUCCESS) {
    layers.state = CompatLayers::State::kUnreadable;
    layers.error = registryError(L"HKU\\" + name, L"", opened);
    return layers;
  }
  return layersUnder(hive.get(), L"HKU\\" + name, program);
}

}  // namespace fm
