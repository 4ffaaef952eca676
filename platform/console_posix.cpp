/*
 * Writes text in full to a standard stream, tells whether it is a terminal, and lists the
 * program's arguments.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"
#include "platform/syserror.h"

namespace fm {

Status writeText(Stream stream, std::string_view text) {
  const int fd = stream == Stream::kOut ? STDOUT_FILENO : STDERR_FILENO;
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fsError(Op::kWrite, streamName(stream), errno);
    // Zero bytes taken sets no errno, and retrying could loop for ever.
    if (n == 0) return fsError(Op::kWrite, streamName(stream), ioErrorCode());
    // A short write, 4 of 10 bytes, leaves 6 for the next turn.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

bool isTerminal(Stream stream) {
  return ::isatty(stream == Stream::kOut ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

std::vector<std::string> programArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace fm
