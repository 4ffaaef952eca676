/*
 * Does the program search, the file comparison and the captured child run through the Win32 API.
 * PATH and PATHEXT are cut up by the same splitter, and both searches test a folder through
 * findIn. runCaptured checks and converts its texts first, then creates the pipe and the null
 * input, starts the child, closes its own copies of the child's handles, reads to the end and only
 * then waits. Waiting first could hang, since a child blocked on a full pipe does not exit.
 */
#include <windows.h>

#include <vector>

#include "platform/env.h"
#include "platform/fs.h"

#include "platform/path.h"
#include "platform/process.h"
#include "platform/syserror.h"
#include "platform/text.h"
#include "platform/win_handles.h"
#include "platform/win_util.h"

namespace fm {

namespace {

// PATH's entries; a quoted part of an entry may hold ";", the quotes are dropped.
std::vector<std::string> splitPathList(std::string_view list) {
  // One entry stands from the start, so an empty list gives a single empty entry, which the
  // callers skip. C:\a;"C:\b;c" gives the two entries C:\a and C:\b;c.
  std::vector<std::string> entries(1);
  bool quoted = false;
  for (const char c : list) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      entries.emplace_back();
    } else {
      entries.back() += c;
    }
  }
  return entries;
}

std::vector<std::string> executableExtensions() {
  std::vector<std::string> exts;
  for (const std::string& ext : splitPathList(getEnv("PATHEXT").value_or(""))) {
    // Lower case here lets findIn compare extensions with a plain ==. Entries without a leading
    // dot are dropped, and if none remain the fixed list below applies.
    if (!ext.empty() && ext[0] == '.') exts.push_back(asciiLower(ext));
  }
  if (exts.empty()) exts = {".com", ".exe", ".bat", ".cmd"};
  return exts;
}

// "C:\..." or "\\server\...": not relative to any working folder.
bool isFullPath(std::string_view path) {
  // The third character must be a slash: "C:tools" is refused, because Windows resolves it against
  // the current folder of drive C.
  const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/') &&
                     ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
  const bool unc =
      path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
  return drive || unc;
}

// A path whose information cannot be read counts as no file, so a search simply goes on to the
// next candidate.
bool isFile(const std::string& path) {
  const Result<FileInfo> info = fileInfo(path);
  return info && !info.value().isDir;
}

// The program name in folder dir: the name itself if it carries one of the
// extensions, else the name with each extension in turn.
std::optional<std::string> findIn(const std::string& dir, std::string_view name,
                                  const std::vector<std::string>& exts) {
  const std::string base = joinPath(dir, name);
  const std::size_t dot = name.rfind('.');
  // A dot alone does not make an extension: for "tool.v2", ".v2" is not in the usual list, so the
  // search goes on to "tool.v2.exe" and the like. A name with a known extension whose file is
  // absent falls through in the same way.
  if (dot != std::string_view::npos) {
    const std::string ext = asciiLower(std::string(name.substr(dot)));
    for (const std::string& known : exts)
      if (known == ext && isFile(base)) return base;
  }
  // The order of the list decides: with ".com" before ".exe", a folder holding both yields the
  // ".com" file.
  for (const std::string& ext : exts)
    if (isFile(base + ext)) return base + ext;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> findOnPath(std::string_view name) {
  const std::vector<std::string> exts = executableExtensions();
  for (const std::string& dir : splitPathList(getEnv("PATH").value_or(""))) {
    if (dir.empty() || !isFullPath(dir)) continue;
    if (std::optional<std::string> found = findIn(dir, name, exts)) return found;
  }
  return std::nullopt;
}

std::optional<std::string> findInWorkingDir(std::string_view name) {
  return findIn(workingDir(), name, executableExtensions());
}

bool sameFile(std::string_view a, std::string_view b) {
  const auto identify = [](std::string_view path, BY_HANDLE_FILE_INFORMATION& info) {
    Result<std::wstring> w = win::widePath(Op::kOpen, path);
    if (!w) return false;
    // Access 0 is enough to query a file's identity and does not ask to read it.
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder as well.
    const win::UniqueFile h(::CreateFileW(w.value().c_str(), 0,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h.valid() && ::GetFileInformationByHandle(h.get(), &info) != 0;
  };
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!identify(a, ia) || !identify(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

Result<ProcessOutput> runCaptured(std::string_view program, std::span<const std::string> args) {
  Result<std::wstring> application = win::widePath(Op::kExec, program);
  if (!application) return application.error();
  // The arguments are checked before they are joined, because a zero character inside one would
  // end the whole command line there.
  for (const std::string& arg : args) {
    if (!isPathText(arg)) return fsError(Op::kExec, program, invalidNameCode());
  }
  std::wstring commandLine = win::wide(windowsCommandLine(program, args));
  // CreateProcessW takes at most 32767 characters with the closing zero, so 32766 is the longest
  // text let through.
  if (commandLine.size() >= 32767) return fsError(Op::kExec, program, nameTooLongCode());

  // Only the handles meant for the child are inheritable.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // CreatePipe makes both ends inheritable. The read end's flag is then cleared, so that the child
  // gets only the end it writes to.
  win::UniqueHandle readEnd, writeEnd;
  if (!::CreatePipe(readEnd.put(), writeEnd.put(), &inheritable, 0)) {
    return fsError(Op::kExec, program, static_cast<long>(::GetLastError()));
  }
  ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  win::UniqueFile nullInput(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!nullInput.valid()) return fsError(Op::kExec, program, static_cast<long>(::GetLastError()));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullInput.get();
  startup.hStdOutput = writeEnd.get();
  startup.hStdError = writeEnd.get();
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, hence the modifiable buffer. Handle
  // inheritance must be TRUE for the three standard handles to reach the child.
  if (!::CreateProcessW(application.value().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &info)) {
    return fsError(Op::kExec, program, static_cast<long>(::GetLastError()));
  }
  const win::UniqueHandle process(info.hProcess), thread(info.hThread);
  // While this process still holds a write end, the pipe does not break and the ReadFile loop
  // below would wait forever.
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
    return fsError(Op::kWait, program, static_cast<long>(::GetLastError()));
  }
  // The unsigned code is kept bit for bit, so large ones turn negative: 0xC0000005 becomes
  // -1073741819.
  result.exitCode = static_cast<int>(code);
  return result;
}

}  // namespace fm
