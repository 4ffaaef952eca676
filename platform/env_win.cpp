/*
 * Answers questions about the process and its user through the wide Windows functions, with text
 * turned to UTF-16 on the way in and narrowed on the way out. When a buffer is short, several of
 * these functions return the needed size with the terminating zero, but on success the length
 * without it. getEnv, workingDir and tempDir rely on that difference to tell the two cases apart,
 * and trim the string before converting it.
 */
#include <windows.h>

#include "platform/env.h"
#include "platform/path.h"
#include "platform/syserror.h"
#include "platform/text.h"
#include "platform/virtualization.h"
#include "platform/win_util.h"

namespace fm {

std::optional<std::string> getEnv(std::string_view name) {
  // A name that isPathText refuses never reaches the system and counts as not set.
  if (!isPathText(name)) return std::nullopt;
  const std::wstring wName = win::wide(name);
  std::wstring value(256, L'\0');
  // Goes round until the value fits, since another thread may lengthen it between two calls.
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(wName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      // Zero is the result both for an empty value and for a missing variable. The last error,
      // cleared before the call, tells them apart.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return win::narrow(value);
    }
    value.resize(n);  // n counts the terminating zero when the buffer was short
  }
}

bool setEnv(std::string_view name, const std::optional<std::string>& value) {
  if (!isPathText(name) || (value && !isPathText(*value))) return false;
  const std::wstring wName = win::wide(name);
  if (!value) return ::SetEnvironmentVariableW(wName.c_str(), nullptr) != 0;
  return ::SetEnvironmentVariableW(wName.c_str(), win::wide(*value).c_str()) != 0;
}

char pathListSeparator() { return ';'; }

std::string nativePathText(std::string_view path) { return std::string(path); }

std::string workingDir() {
  const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return ".";
  std::wstring buffer(needed, L'\0');
  const DWORD n = ::GetCurrentDirectoryW(needed, buffer.data());
  // If a longer folder was set between the two calls, n is the size now needed and the buffer
  // holds no usable path.
  if (n == 0 || n >= needed) return ".";
  buffer.resize(n);
  return cleanPath(win::narrow(buffer));
}

bool setWorkingDir(std::string_view path) {
  Result<std::wstring> w = win::widePath(Op::kChdir, path);
  return w && ::SetCurrentDirectoryW(w.value().c_str()) != 0;
}

std::uint32_t processId() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

std::string programPath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // GetModuleFileNameW returns the whole buffer size when it cuts the path, so only a smaller n
    // means a complete one.
    if (n < buffer.size()) {
      buffer.resize(n);
      return win::narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);  // cut short: a longer path
  }
}

std::string pasteableCommand(std::string_view program, const std::vector<std::string>& args) {
  // The call operator runs a program whose path is a quoted text.
  std::string command = "& " + powerShellQuoted(program);
  for (const std::string& arg : args) command += " " + (isPlainWord(arg) ? arg : powerShellQuoted(arg));
  return command;
}

std::string tempDir() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD n = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return ".";
    if (n < buffer.size()) {
      buffer.resize(n);
      return cleanPath(win::narrow(buffer));
    }
    buffer.resize(n + 1);
  }
}

std::string computerName() {
  // The first format that yields a name wins. The sizing call counts the terminating zero and the
  // filling call does not: for PC1, size goes from 4 to 3.
  for (const COMPUTER_NAME_FORMAT format : {ComputerNameDnsHostname, ComputerNameNetBIOS}) {
    DWORD size = 0;
    (void)::GetComputerNameExW(format, nullptr, &size);
    if (size == 0) continue;
    std::wstring name(size, L'\0');
    if (!::GetComputerNameExW(format, name.data(), &size)) continue;
    name.resize(size);
    if (!name.empty()) return win::narrow(name);
  }
  return {};
}

std::string userName() {
  DWORD size = 0;
  (void)::GetUserNameW(nullptr, &size);
  if (size == 0) return {};
  std::wstring name(size, L'\0');
  if (!::GetUserNameW(name.data(), &size)) return {};
  name.resize(size > 0 ? size - 1 : 0);  // size counted the terminating zero
  return win::narrow(name);
}

Result<std::string> realPath(std::string_view path) {
  // An error of this first attempt is dropped: the full path takes over, and an error returned
  // comes from that second way.
  if (Result<std::string> real = realFolderPath(path)) return real;
  Result<std::wstring> w = win::widePath(Op::kStat, path);
  if (!w) return w.error();
  const std::wstring full = win::fullPathOf(w.value());
  if (full.empty()) return fsError(Op::kStat, path, lastSystemError());
  return cleanPath(win::narrow(full));
}

bool isWithinFolder(std::string_view path, std::string_view folder) {
  const std::wstring p = win::wide(cleanPath(path)), f = win::wide(cleanPath(folder));
  if (p.size() < f.size()) return false;
  // Only the first f.size() units are compared, with case folded. The border test below then keeps
  // C:\LabOld out of C:\Lab.
  if (::CompareStringOrdinal(p.data(), static_cast<int>(f.size()), f.data(), static_cast<int>(f.size()),
                             TRUE) != CSTR_EQUAL) {
    return false;
  }
  return p.size() == f.size() || p[f.size()] == L'\\' || f.back() == L'\\';
}

std::uint16_t userUiLanguage() { return static_cast<std::uint16_t>(::GetUserDefaultUILanguage() & 0xFFFF); }

}  // namespace fm
