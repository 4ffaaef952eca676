#include <windows.h>

#include <vector>

#include "platform/path.h"
#include "platform/process.h"
#include "platform/syserror.h"
#include "platform/win_util.h"

namespace fm {

Result<ProcessOutput> runCaptured(std::string_view program, std::span<const std::string> args) {
  Result<std::wstring> application = win::widePath("exec", program);
  if (!application) return application.error();
  for (const std::string& arg : args) {
    if (!isPathText(arg)) return fsError("exec", program, invalidNameCode());
  }
  std::wstring commandLine = win::wide(windowsCommandLine(program, args));
  if (commandLine.size() >= 32767) return fsError("exec", program, nameTooLongCode());

  // Only the handles meant for the child are inheritable.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readRaw = nullptr, writeRaw = nullptr;
  if (!::CreatePipe(&readRaw, &writeRaw, &inheritable, 0)) {
    return fsError("exec", program, static_cast<long>(::GetLastError()));
  }
  win::UniqueHandle readEnd(readRaw), writeEnd(writeRaw);
  ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  win::UniqueHandle nullInput(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!nullInput.valid()) return fsError("exec", program, static_cast<long>(::GetLastError()));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullInput.get();
  startup.hStdOutput = writeEnd.get();
  startup.hStdError = writeEnd.get();
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(application.value().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &startup, &info)) {
    return fsError("exec", program, static_cast<long>(::GetLastError()));
  }
  win::UniqueHandle process(info.hProcess), thread(info.hThread);
  writeEnd.reset();
  nullInput.reset();

  ProcessOutput result;
  std::vector<char> buffer(4096);
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(readEnd.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) || n == 0) {
      break;  // ERROR_BROKEN_PIPE: every writer has closed its end
    }
    result.output.append(buffer.data(), n);
  }
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) {
    return fsError("wait", program, static_cast<long>(::GetLastError()));
  }
  result.exitCode = static_cast<int>(code);
  return result;
}

}  // namespace fm
