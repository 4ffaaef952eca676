#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/path.h"
#include "platform/process.h"
#include "platform/syserror.h"

extern char** environ;

namespace fm {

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

}  // namespace

Result<ProcessOutput> runCaptured(std::string_view program, std::span<const std::string> args) {
  if (!isPathText(program)) return fsError("exec", program, invalidNameCode());
  std::string native(program);
  for (char& c : native)
    if (c == '\\') c = '/';

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fsError("exec", program, errno);
  Fd readEnd(fds[0]);
  Fd writeEnd(fds[1]);

  SpawnActions actions;
  if (!actions.ok() ||
      ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
      ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 1) != 0 ||
      ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 2) != 0) {
    return fsError("exec", program, ENOMEM);
  }

  std::vector<std::string> argStore;
  argStore.push_back(native);
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argStore) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, native.c_str(), actions.get(), nullptr, argv.data(), environ);
  writeEnd.reset();
  if (spawned != 0) return fsError("exec", program, spawned);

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
    if (errno != EINTR) return fsError("wait", program, errno);
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace fm
