/*
 * Answers questions about the process and its user from the C library and /proc. Path texts go
 * through nativePath before a system call, and paths that come back go through cleanPath, except
 * in programPath, which keeps the system's own spelling. tempDir and userUiLanguage read their
 * variables with getEnv and treat an empty one as not set.
 */
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>
#include <cerrno>

#include <climits>
#include <memory>

#include <vector>

#include "platform/env.h"
#include "platform/path.h"
#include "platform/posix_util.h"
#include "platform/syserror.h"
#include "platform/text.h"

namespace fm {

std::optional<std::string> getEnv(std::string_view name) {
  const char* value = ::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool setEnv(std::string_view name, const std::optional<std::string>& value) {
  const std::string key(name);
  if (!value) return ::unsetenv(key.c_str()) == 0;
  return ::setenv(key.c_str(), value->c_str(), 1) == 0;
}

char pathListSeparator() { return ':'; }

std::string nativePathText(std::string_view path) { return posix::nativePath(path); }

std::string workingDir() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE means only that the buffer is short, so it doubles, 4096 to 8192. Any other error
    // ends with ".", which still names the current folder.
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return cleanPath(buffer.data());
}

bool setWorkingDir(std::string_view path) {
  if (!isPathText(path)) return false;
  return ::chdir(posix::nativePath(path).c_str()) == 0;
}

std::uint32_t processId() { return static_cast<std::uint32_t>(::getpid()); }

std::string programPath() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink cuts a long path without an error, so a full buffer may hold a cut one: 256 of 256
    // goes round again with 512.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string pasteableCommand(std::string_view program, const std::vector<std::string>& args) {
  std::string command = posixShellQuoted(program);
  for (const std::string& arg : args) command += " " + (isPlainWord(arg) ? arg : posixShellQuoted(arg));
  return command;
}

std::string tempDir() {
  std::optional<std::string> dir = getEnv("TMPDIR");
  if (!dir || dir->empty()) dir = "/tmp";
  return cleanPath(*dir);
}

std::string computerName() {
  std::vector<char> buffer(256, '\0');
  // The last byte is held back and stays zero, so even a name cut without a terminator ends.
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
  return std::string(buffer.data());
}

std::string userName() {
  const uid_t uid = ::geteuid();
  if (const passwd* entry = ::getpwuid(uid); entry != nullptr && entry->pw_name != nullptr)
    return entry->pw_name;
  return std::to_string(uid);
}

Result<std::string> realPath(std::string_view path) {
  if (!isPathText(path)) return fsError(Op::kRealpath, path, EINVAL);
  const std::unique_ptr<char, void (*)(void*)> real(::realpath(posix::nativePath(path).c_str(), nullptr),
                                                    ::free);
  if (!real) return fsError(Op::kRealpath, path, errno);
  return cleanPath(real.get());
}

bool isWithinFolder(std::string_view path, std::string_view folder) {
  const std::string p = cleanPath(path), f = cleanPath(folder);
  if (p.size() < f.size() || p.compare(0, f.size(), f) != 0) return false;
  // The prefix must end at an element border: \srv\ab is not within \srv\a. A folder that itself
  // ends in a separator needs no further one.
  return p.size() == f.size() || p[f.size()] == '\\' || f.back() == '\\';
}

std::uint16_t userUiLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::optional<std::string> value = getEnv(name);
    // The first non-empty variable decides even if its language is not listed: LC_ALL=C beats
    // LANG=zh_TW and gives 0x0409.
    if (value && !value->empty()) return langIdFromLocaleName(*value);
  }
  return 0x0409;
}

}  // namespace fm
