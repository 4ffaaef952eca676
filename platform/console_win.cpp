/*
 * Writes text to the standard streams and reads the command line on Windows. writeText takes one
 * of two paths, chosen by isConsole: a console gets UTF-16 in one call, while a file or pipe gets
 * the bytes unchanged in a loop. isTerminal gives the same answer as that choice.
 */
#include <windows.h>
#include <shellapi.h>

#include "platform/console.h"
#include "platform/syserror.h"
#include "platform/win_handles.h"
#include "platform/win_util.h"

namespace fm {

namespace {

HANDLE handleOf(Stream stream) {
  return ::GetStdHandle(stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  // GetConsoleMode succeeds only for a console handle, so a stream redirected to a file or pipe
  // gives false.
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

}  // namespace

Status writeText(Stream stream, std::string_view text) {
  const HANDLE h = handleOf(stream);
  // A program started without the stream has nowhere to write to: nothing
  // is lost that anyone could have read.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return {};
  if (isConsole(h)) {
    const std::wstring wide = win::wide(text);
    DWORD written = 0;
    if (!::WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
      return fsError(Op::kWrite, streamName(stream), static_cast<long>(::GetLastError()));
    }
    return {};
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
      return fsError(Op::kWrite, streamName(stream), static_cast<long>(::GetLastError()));
    }
    if (written == 0) return fsError(Op::kWrite, streamName(stream), ioErrorCode());
    text.remove_prefix(written);
  }
  return {};
}

bool isTerminal(Stream stream) { return isConsole(handleOf(stream)); }

// argv is ignored because its narrow text can lose characters outside the ANSI code page.
std::vector<std::string> programArguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  const win::UniqueLocal<wchar_t**> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (!wide.valid()) return args;
  for (int i = 1; i < count; ++i) args.push_back(win::narrow(wide.get()[i]));
  return args;
}

}  // namespace fm
