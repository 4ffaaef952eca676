/*
 * Converts text between UTF-8 and UTF-16 and readies paths for Windows file-system calls. widePath
 * checks and converts a path, then sends a long one through fullPathOf before it adds the
 * extended-length prefix. The functions keep no state between calls.
 */
#include "platform/win_util.h"

#include "platform/fault.h"
#include "platform/path.h"
#include "platform/syserror.h"
#include "platform/utf.h"

namespace fm::win {

namespace {

// The longest path the system takes in its extended-length form.
constexpr std::size_t kMaxExtendedPath = 32767;
// From this length on CreateDirectoryW needs the extended-length form (it
// leaves room for an 8.3 file name below MAX_PATH).
constexpr std::size_t kLongPathFrom = 248;

bool startsWith(std::wstring_view s, std::wstring_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::wstring wide(std::string_view text) {
  const std::optional<std::u16string> units = u16(text);
  // Text that u16 refuses gives the same empty result as empty input, so widePath screens its path
  // with isPathText beforehand.
  if (!units) return std::wstring();
  return std::wstring(reinterpret_cast<const wchar_t*>(units->data()), units->size());
}

std::string narrow(std::wstring_view text) {
  return toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::wstring fullPathOf(const std::wstring& path) {
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring full(needed, L'\0');
  const DWORD written = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  // The first call counts the closing zero and a successful second one does not, so a result of
  // needed or more means the buffer no longer sufficed.
  if (written == 0 || written >= needed) return {};
  full.resize(written);
  return full;
}

Result<std::wstring> widePath(Op op, std::string_view path) {
  if (!isPathText(path)) return fsError(op, path, invalidNameCode());
  std::wstring w = wide(path);
  if (w.size() > kMaxExtendedPath) return fsError(op, path, nameTooLongCode());
  if (w.size() < kLongPathFrom || startsWith(w, L"\\\\?\\") || startsWith(w, L"\\\\.\\")) return w;

  // The prefix turns off Windows' own path clean-up, so relative parts and forward slashes must be
  // resolved first.
  std::wstring full = fullPathOf(w);
  if (full.empty()) return fsError(op, path, static_cast<long>(::GetLastError()));
  if (startsWith(full, L"\\\\")) {
    // \\server\share becomes \\?\UNC\server\share, six units longer.
    full = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    full = L"\\\\?\\" + full;
  }
  if (full.size() > kMaxExtendedPath) return fsError(op, path, nameTooLongCode());
  return full;
}

FARPROC newerFunction(const wchar_t* dll, const char* name) {
  if (fault::lookupRefused(name)) return nullptr;
  const HMODULE module = ::GetModuleHandleW(dll);
  return module ? ::GetProcAddress(module, name) : nullptr;
}

}  // namespace fm::win
