/*
 * Finds programs, compares files and runs a child process on Linux. Path texts go through
 * nativePath before they reach a system call. Both finders build candidates with joinPath and
 * accept them by the same test, isProgram. runCaptured makes a pipe, starts the child with its
 * output on the write end, drains the read end and then waits; SpawnActions and Fd release what it
 * holds on every return.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <sys/stat.h>

#include "platform/env.h"
#include "platform/path.h"
#include "platform/posix_util.h"
#include "platform/process.h"
#include "platform/syserror.h"

extern char** environ;

namespace fm {

using posix::nativePath;

namespace {

class SpawnActions {
 public:
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// Owns one file descriptor; a negative number means none. reset() stores -1 after closing, so the
// destructor does not close a number that may by then belong to another open file.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The regular-file test is needed because folders carry execute permission too. stat follows
// symbolic links, so a link to a program counts.
bool isProgram(const std::string& path) {
  const std::string native = nativePath(path);
  struct stat st {};
  return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(native.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> findOnPath(std::string_view name) {
  const std::string path = getEnv("PATH").value_or("");
  // An unset or empty PATH gives one empty entry, which is skipped. With "/usr/bin:/bin" (13
  // characters) pos goes 0, 9, 14 and the loop ends.
  for (std::size_t pos = 0; pos <= path.size();) {
    std::size_t end = path.find(':', pos);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(pos, end - pos);
    pos = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    const std::string candidate = joinPath(dir, name);
    if (isProgram(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> findInWorkingDir(std::string_view name) {
  const std::string candidate = joinPath(workingDir(), name);
  if (isProgram(candidate)) return candidate;
  return std::nullopt;
}

bool sameFile(std::string_view a, std::string_view b) {
  struct stat sa {
  }, sb{};
  if (!isPathText(a) || !isPathText(b)) return false;
  if (::stat(nativePath(a).c_str(), &sa) != 0 || ::stat(nativePath(b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Result<ProcessOutput> runCaptured(std::string_view program, std::span<const std::string> args) {
  if (!isPathText(program)) return fsError(Op::kExec, program, invalidNameCode());
  const std::string native = nativePath(program);

  int fds[2];
  // O_CLOEXEC closes both original pipe ends in the child; the copies that dup2 makes on 1 and 2
  // stay open there.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fsError(Op::kExec, program, errno);
  Fd readEnd(fds[0]);
  Fd writeEnd(fds[1]);

  SpawnActions actions;
  if (!actions.ok() || ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
      ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 1) != 0 ||
      ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 2) != 0) {
    return fsError(Op::kExec, program, ENOMEM);
  }

  std::vector<std::string> argStore;
  argStore.push_back(native);
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of argStore, so argStore must be complete before the pointers are
  // taken and must outlive the spawn.
  for (std::string& arg : argStore) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, native.c_str(), actions.get(), nullptr, argv.data(), environ);
  // The parent must give up its write end before reading: while it is open, read would block
  // instead of reporting the end of the output.
  writeEnd.reset();
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) return fsError(Op::kExec, program, spawned);

  ProcessOutput result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fsError(Op::kWait, program, errno);
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace fm
