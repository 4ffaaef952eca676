/*
 * Maps Win32 error codes to texts and to the conditions the platform layer distinguishes. One code
 * is its own, kNotRegularFile; systemMessage answers it before asking Windows, which has no text
 * for it.
 */
#include <windows.h>

#include "platform/syserror.h"
#include "platform/win_handles.h"
#include "platform/win_util.h"

namespace fm {

long lastSystemError() { return static_cast<long>(::GetLastError()); }

namespace {
// A code with the customer bit (29) set, which no system error has.
constexpr long kNotRegularFile = 0x20000001;
}  // namespace

std::string systemMessage(long code) {
  if (code == kNotRegularFile) return "not a regular file";
  const DWORD value = static_cast<DWORD>(code);
  // US English where the system has the text, else its default language.
  for (const DWORD lang : {static_cast<DWORD>(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), DWORD{0}}) {
    // Declared inside the loop so that each try starts with an empty holder for the buffer that
    // FormatMessageW allocates.
    win::UniqueLocal<wchar_t*> buffer;
    // With ALLOCATE_BUFFER the function stores a pointer through this argument, hence the cast.
    // IGNORE_INSERTS leaves marks such as %1 as they are, since no values are passed for them.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        value, lang, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
    if (n == 0 || !buffer.valid()) continue;
    std::wstring_view text(buffer.get(), n);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.remove_suffix(1);
    const std::string message = win::narrow(text);
    if (!message.empty()) return message;
  }
  // Printed from the unsigned value: code -1 reads "winapi error #4294967295".
  return "winapi error #" + std::to_string(value);
}

long invalidNameCode() { return ERROR_INVALID_NAME; }
long ioErrorCode() { return ERROR_IO_DEVICE; }
long notRegularFileCode() { return kNotRegularFile; }
bool isNotFoundCode(long code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }
FileTrouble fileTrouble(long code) {
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return FileTrouble::kHeld;
  return code == ERROR_ACCESS_DENIED ? FileTrouble::kDenied : FileTrouble::kOther;
}
long nameTooLongCode() { return ERROR_FILENAME_EXCED_RANGE; }
long fileTooLargeCode() { return ERROR_FILE_TOO_LARGE; }

}  // namespace fm
