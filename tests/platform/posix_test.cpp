// Linux-only behaviour of the platform layer.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

#include "i18n/say.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/syserror.h"
#include "tests/support/temp_dir.h"

namespace fm {
namespace {

// Turns the backslashes of a path text into slashes, for the system calls that the tests make
// themselves. A name that holds a real backslash cannot be expressed this way.
std::string nativePath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Permission bits of what path leads to: stat follows links, and the mask 07777 drops the file
// type but keeps the set-id and sticky bits. If stat fails, the check reports it and the zeroed
// struct gives 0.
unsigned modeOf(const std::string& path) {
  std::string native = path;
  for (char& c : native)
    if (c == '\\') c = '/';
  struct stat st {};
  EXPECT_EQ(::stat(native.c_str(), &st), 0) << native;
  return st.st_mode & 07777u;
}

TEST(Posix, NewFilesAndFoldersGetTheirPermissionBits) {
  test::TempDir dir;
  // The umask belongs to the whole process. It is set to a known value so that the expected bits
  // do not depend on who runs the tests, and is put back before the modes are compared.
  const mode_t old = ::umask(022);
  ASSERT_TRUE(writeWholeFile(dir / "plain", "x"));
  ASSERT_TRUE(writeWholeFile(dir / "manifest.json", "x", kRecordFileMode));
  ASSERT_TRUE(writeWholeFile(dir / "logo.bmp", "x", kPrivateFileMode));
  ASSERT_TRUE(makeDirs(dir / "a\\b"));
  ::umask(0);
  // With no umask the requested bits show bare, which tells a request for 0666 from one for 0644;
  // under 022 both would end as 0644.
  ASSERT_TRUE(writeWholeFile(dir / "open", "x"));
  ::umask(old);
  EXPECT_EQ(modeOf(dir / "plain"), 0644u);  // 0666 less the umask
  EXPECT_EQ(modeOf(dir / "open"), 0666u);
  EXPECT_EQ(modeOf(dir / "manifest.json"), 0644u);
  // 022 takes nothing from 0600, so the owner-only mode arrives whole.
  EXPECT_EQ(modeOf(dir / "logo.bmp"), 0600u);
  // 0777 less 022 is 0755, for the parent made on the way as well as for the last folder.
  EXPECT_EQ(modeOf(dir / "a"), 0755u);
  EXPECT_EQ(modeOf(dir / "a\\b"), 0755u);
}

TEST(Posix, SystemMessageIsTheCLibraryText) {
  EXPECT_EQ(systemMessage(ENOENT), std::strerror(ENOENT));
  test::TempDir dir;
  Result<File> opened = openRead(dir / "absent");
  ASSERT_FALSE(opened);
  EXPECT_EQ(i18n::say(opened.error()),
            "open " + nativePathText(dir / "absent") + ": No such file or directory");
}

// What is neither a file nor a folder is never read as a file: a FIFO
// would block the open until a writer came, a device would give its own
// bytes. Each is refused at once with the text of the platform's own code;
// a link to a regular file reads as that file.
TEST(Posix, ReadingRefusesFifosAndDevicesWithoutWaiting) {
  test::TempDir dir;
  const std::string native = nativePath(dir.path());
  ASSERT_EQ(::mkfifo((native + "/pipe.tpf").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", (native + "/zero.tpf").c_str()), 0);
  test::writeFile(dir / "plain.tpf", "plain");
  ASSERT_EQ(::symlink((native + "/plain.tpf").c_str(), (native + "/link.tpf").c_str()), 0);
  struct Row {
    std::string path;
    PathKind kind;
  };
  // zero.tpf is a link to a device and link.tpf one to a regular file: the kind is that of the
  // link's target, not of the link.
  for (const Row& row : {Row{dir / "pipe.tpf", PathKind::kOther}, Row{dir / "zero.tpf", PathKind::kOther},
                         Row{"/dev/null", PathKind::kOther}, Row{dir / "link.tpf", PathKind::kFile},
                         Row{dir.path(), PathKind::kFolder}}) {
    SCOPED_TRACE(row.path);
    Result<PathKind> kind = pathKind(row.path);
    ASSERT_TRUE(kind) << i18n::say(kind.error());
    EXPECT_EQ(kind.value(), row.kind);
    Result<File> opened = openRead(row.path);
    Result<std::string> whole = readWholeFile(row.path, 100);
    if (row.kind == PathKind::kOther) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(i18n::say(opened.error()), "open " + nativePathText(row.path) + ": not a regular file");
      EXPECT_EQ(opened.error().code(), notRegularFileCode());
      EXPECT_EQ(fileTrouble(opened.error().code()), FileTrouble::kOther);
      ASSERT_FALSE(whole);
      EXPECT_EQ(whole.error().code(), notRegularFileCode());
    } else if (row.kind == PathKind::kFile) {
      ASSERT_TRUE(whole) << i18n::say(whole.error());
      EXPECT_EQ(whole.value(), "plain");
    } else {
      EXPECT_TRUE(opened);  // a folder opens; reading it fails, as before
      EXPECT_FALSE(whole);
    }
  }
  // An absent path is an error of its own and is not reported as kOther.
  EXPECT_FALSE(pathKind(dir / "absent"));
  EXPECT_NE(systemMessage(notRegularFileCode()).find("not a regular file"), std::string::npos);
}

// The longest name is the file system's: 255 bytes on the usual ones,
// counted in bytes, so that a name of 100 two-byte letters is 200 long.
TEST(Posix, TheLongestNameIsTheFileSystemsInBytes) {
  test::TempDir dir;
  Result<std::size_t> max = maxNameLength(dir.path());
  ASSERT_TRUE(max) << i18n::say(max.error());
  // The limit belongs to a file system, so the expected value is asked for the same folder and not
  // written as a constant.
  EXPECT_EQ(max.value(), static_cast<std::size_t>(::pathconf(nativePath(dir.path()).c_str(), _PC_NAME_MAX)));
  std::string longest(max.value(), 'a');
  test::writeFile(dir / longest, "x");
  // One byte more than the name just created must fail: with a limit of 255, 255 letters pass and
  // 256 do not.
  EXPECT_FALSE(writeWholeFile(dir / (longest + "a"), "x"));
  std::string twoByte;
  for (int i = 0; i < 100; ++i) twoByte += "\xc3\xa9";
  EXPECT_EQ(nameLength(twoByte), 200u);
  EXPECT_FALSE(maxNameLength(dir / "absent"));
}

TEST(Posix, UiLanguageFollowsTheLocaleVariablesInOrder) {
  // An empty optional is an unset variable, which differs from one set to an empty text; the saved
  // values keep that difference for the end of the test.
  const std::optional<std::string> saved[] = {getEnv("LC_ALL"), getEnv("LC_MESSAGES"), getEnv("LANG")};
  const struct {
    std::optional<std::string> lcAll, lcMessages, lang;
    std::uint16_t expected;
  } cases[] = {
      {"zh_TW.UTF-8", "zh_CN.UTF-8", "en_US.UTF-8", 0x0404},
      {"", "zh_CN.UTF-8", "zh_TW.UTF-8", 0x0804},
      {std::nullopt, std::nullopt, "zh_HK.UTF-8", 0x0C04},
      {std::nullopt, std::nullopt, std::nullopt, 0x0409},
  };
  // Row one has all three set and LC_ALL decides (zh_TW, 0x0404). In row two LC_ALL is set but
  // empty, so it is passed over and LC_MESSAGES decides (zh_CN, 0x0804). Row three falls through
  // to LANG, and with nothing set the answer is 0x0409, US English.
  for (const auto& c : cases) {
    setEnv("LC_ALL", c.lcAll);
    setEnv("LC_MESSAGES", c.lcMessages);
    setEnv("LANG", c.lang);
    EXPECT_EQ(userUiLanguage(), c.expected);
  }
  setEnv("LC_ALL", saved[0]);
  setEnv("LC_MESSAGES", saved[1]);
  setEnv("LANG", saved[2]);
}

TEST(Posix, LocalClockCarriesTheOffset) {
  const std::optional<std::string> saved = getEnv("TZ");
  // POSIX zone texts count hours west of UTC as positive, so the sign turns round: EST5 is -5 * 60
  // = -300 minutes, and IST-5:30 is 5 * 60 + 30 = 330.
  const struct {
    const char* tz;
    int offset;
  } cases[] = {{"UTC0", 0}, {"EST5", -300}, {"CST-8", 480}, {"IST-5:30", 330}};
  for (const auto& c : cases) {
    // The C library keeps the zone it has read, so tzset follows each change of TZ, also the one
    // that restores it.
    setEnv("TZ", std::string(c.tz));
    ::tzset();
    EXPECT_EQ(localNow().utcOffsetMinutes, c.offset) << c.tz;
  }
  setEnv("TZ", saved);
  ::tzset();
}

// Whether the pipe's read end has data within the time.
bool readable(int fd, int milliseconds) {
  pollfd p{fd, POLLIN, 0};
  // A timeout (0) and a failed poll (-1) both count as not readable. A write end closed by the
  // other side also makes poll return 1, so callers still check what read gives.
  return ::poll(&p, 1, milliseconds) == 1;
}

// The steps are ordered by single bytes: the parent takes the lock and sends "g"; the child then
// tries, and its waiting callback sends "w"; the parent lets go, and the child sends "y" once it
// holds the lock, or "n" if it failed.
TEST(Posix, TheFolderLockKeepsOutASecondProcessWhichSaysOnceThatItWaits) {
  test::TempDir dir;
  int toChild[2], fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  // The child is forked before the lock is taken, so that it holds no copy
  // of the parent's locked descriptor. It takes the lock by another spelling
  // of the folder's path.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Blocks until the parent has the lock; without this the child could take it first.
    char go = 0;
    (void)!::read(toChild[0], &go, 1);
    const Result<FolderLock> lock =
        FolderLock::take(dir.path() + "/./", "LIS.exe", [&] { (void)!::write(fromChild[1], "w", 1); });
    (void)!::write(fromChild[1], lock && lock.value().held() ? "y" : "n", 1);
    ::_exit(0);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // Kept on the heap so that reset can release the lock in the middle of the test, not at the end
  // of the scope.
  auto held = std::make_unique<Result<FolderLock>>(FolderLock::take(dir.path(), "LIS.exe"));
  ASSERT_TRUE(*held);
  ASSERT_TRUE(held->value().held());
  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  ASSERT_TRUE(readable(fromChild[0], 5000));
  char got = 0;
  EXPECT_EQ(::read(fromChild[0], &got, 1), 1);
  EXPECT_EQ(got, 'w');
  // Silence for 300 ms shows two things: the child has not got the lock, and it has not said a
  // second time that it waits.
  EXPECT_FALSE(readable(fromChild[0], 300)) << "the second process got the lock while it was held";
  held.reset();
  ASSERT_TRUE(readable(fromChild[0], 5000));
  EXPECT_EQ(::read(fromChild[0], &got, 1), 1);
  EXPECT_EQ(got, 'y');
  ::close(toChild[1]);
  ::close(fromChild[0]);
  // Collects the ended child, so that it does not stay behind as a zombie.
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// SIGKILL cannot be caught, so no destructor runs in the child: the lock must go free by the
// system's own clean-up of the dead process.
TEST(Posix, AKilledHolderFreesTheFolderLock) {
  test::TempDir dir;
  int fromChild[2];
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const Result<FolderLock> lock = FolderLock::take(dir.path(), "LIS.exe");
    (void)!::write(fromChild[1], lock ? "y" : "n", 1);
    // Keeps the lock held until the parent's signal; the child never leaves this loop by itself.
    for (;;) ::pause();
  }
  ::close(fromChild[1]);
  char got = 0;
  // The child reports only after take has returned, so the kill cannot come before the lock is
  // held.
  ASSERT_EQ(::read(fromChild[0], &got, 1), 1);
  ASSERT_EQ(got, 'y');
  ::kill(pid, SIGKILL);
  // Once waitpid returns, the child is gone and its descriptors are closed. Taking the lock
  // earlier could still meet the dying holder and set waited.
  int status = 0;
  ::waitpid(pid, &status, 0);
  bool waited = false;
  const Result<FolderLock> lock = FolderLock::take(dir.path(), "LIS.exe", [&] { waited = true; });
  ASSERT_TRUE(lock) << i18n::say(lock.error());
  EXPECT_FALSE(waited);
  ::close(fromChild[0]);
}

TEST(Posix, AFolderLockThatCannotBeTakenIsAnError) {
  test::TempDir dir;
  test::writeFile(dir / "file", "x");
  const Result<FolderLock> lock = FolderLock::take(dir / "file", "LIS.exe");
  ASSERT_FALSE(lock);
  // rfind with position 0 tests the start of the text only; the system's reason after the colon is
  // left open.
  EXPECT_EQ(i18n::say(lock.error()).rfind("open " + nativePathText(dir / "file") + ": ", 0), 0u)
      << i18n::say(lock.error());
}

// ---- The PC, the account, a folder's real path ----

// What work gives, done in a child process: the tests that change who the
// process is or the PC's name do so in a child only.
std::string inChild(const std::function<std::string()>& work) {
  // The answer travels through a pipe as text because a failed check inside the child would not
  // reach the parent's test run. The child ends with _exit, which skips the exit handlers and
  // buffered output it inherited from the parent.
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string said = work();
    (void)!::write(fds[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string said;
  char buffer[512];
  // read gives 0 only when every write end is closed, which is why the parent closes its own
  // first. Answers longer than the buffer arrive in several pieces.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  // Waited for only after the pipe is drained: a child blocked on a full pipe would never end.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return said;
}

// The first line a program prints, as the system's own answer.
std::string firstLineOf(const std::string& program, std::vector<std::string> args) {
  const Result<ProcessOutput> run = runCaptured(program, args);
  // A program that could not be run gives its error in angle brackets, so the caller's comparison
  // fails and shows the reason.
  if (!run) return "<" + i18n::say(run.error()) + ">";
  EXPECT_EQ(run.value().exitCode, 0) << program << ": " << run.value().output;
  // Without a line break find gives npos, and substr then takes the whole output.
  return run.value().output.substr(0, run.value().output.find('\n'));
}

TEST(PosixFacts, TheComputerNameIsTheKernelsHostName) {
  std::ifstream file("/proc/sys/kernel/hostname");
  std::string kernels;
  ASSERT_TRUE(std::getline(file, kernels));
  ASSERT_FALSE(kernels.empty());
  EXPECT_EQ(computerName(), kernels);
  EXPECT_EQ(computerName(), firstLineOf("/usr/bin/uname", {"-n"}));
  // A PC of another name (a namespace of the child's own): the name follows.
  const std::string named = inChild([] {
    const std::string name = "fontmend-record-pc";
    // The new namespace makes sethostname change the name for this child alone. Both calls need
    // privileges; a refusal comes back as text and fails the comparison below.
    if (::unshare(CLONE_NEWUTS) != 0) return "unshare: " + std::string(std::strerror(errno));
    if (::sethostname(name.data(), name.size()) != 0)
      return "sethostname: " + std::string(std::strerror(errno));
    return computerName();
  });
  EXPECT_EQ(named, "fontmend-record-pc");
}

TEST(PosixFacts, TheUserNameIsTheEffectiveAccountsName) {
  ASSERT_EQ(::geteuid(), 0u) << "the tests run as root, to become other users";
  EXPECT_EQ(userName(), firstLineOf("/usr/bin/id", {"-un"}));
  const struct {
    const char* name;
    uid_t real, effective;
    const char* expected;
  } cases[] = {
      {"nobody", 65534, 65534, "nobody"},
      {"nobody in effect, root in name", 0, 65534, "nobody"},
      {"an account the password database does not know", 54321, 54321, "54321"},
  };
  // The second row, real user 0 with effective user 65534, tells the two ids apart: an answer
  // taken from the real one would be root. An id without an account gives its number as text.
  for (const auto& c : cases) {
    const std::string said = inChild([&] {
      // The group goes first: after the user id is given up, the process may no longer change its
      // group.
      if (::setgid(65534) != 0 || ::setresuid(c.real, c.effective, c.effective) != 0) {
        return "cannot become " + std::to_string(c.effective) + ": " + std::strerror(errno);
      }
      return userName();
    });
    EXPECT_EQ(said, c.expected) << c.name;
  }
}

// The real path: every link resolved and every "." and ".." taken as the
// system takes them (a ".." after a link leads out of the link's target),
// with the separators of a path text.
TEST(PosixFacts, TheRealPathResolvesLinksAndDots) {
  test::TempDir dir;
  ASSERT_TRUE(makeDirs(dir / "real\\PC LIS\\files"));
  ASSERT_TRUE(makeDirs(dir / "other\\deep"));
  ASSERT_EQ(::symlink(nativePathText(dir / "real").c_str(), nativePathText(dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink(nativePathText(dir / "real\\PC LIS").c_str(),
                      nativePathText(dir / "other\\deep\\lis").c_str()),
            0);
  // The expected path comes from readlink, since the temporary folder may itself lie behind a
  // link; cleanPath gives it the separators that realPath answers with.
  const std::string folder =
      cleanPath(firstLineOf("/usr/bin/readlink", {"-f", nativePathText(dir / "real\\PC LIS")}));
  ASSERT_EQ(folder.rfind(cleanPath(firstLineOf("/usr/bin/readlink", {"-f", nativePathText(dir.path())})), 0),
            0u);
  const std::string given[] = {
      dir / "real\\PC LIS",
      dir / "link\\PC LIS",
      dir / "other\\deep\\lis",
      nativePathText(dir / "link\\PC LIS") + "/",
      nativePathText(dir / "real\\PC LIS\\files") + "/..",
      nativePathText(dir / "other\\deep\\lis\\files") + "/../.",
      nativePathText(dir / "other\\deep\\lis") + "/files/../../PC LIS",  // out of the link's target
  };
  // In the last path lis leads to real/PC LIS, so files/.. is PC LIS again, the next .. is real,
  // and PC LIS follows. Dropping the dots by text alone would give other/deep/PC LIS, which does
  // not exist.
  for (const std::string& path : given) {
    const Result<std::string> real = realPath(path);
    ASSERT_TRUE(real) << path << ": " << i18n::say(real.error());
    EXPECT_EQ(real.value(), folder) << path;
  }
  // The working folder is shared by the whole process, so it is put back before the result is
  // checked; a failed check would otherwise leave later tests in the wrong folder.
  const std::string saved = workingDir();
  ASSERT_TRUE(setWorkingDir(dir / "other\\deep"));
  const Result<std::string> relative = realPath("lis");
  ASSERT_TRUE(setWorkingDir(saved));
  ASSERT_TRUE(relative) << i18n::say(relative.error());
  EXPECT_EQ(relative.value(), folder);

  ASSERT_EQ(::symlink(nativePathText(dir / "gone").c_str(), nativePathText(dir / "dangling").c_str()), 0);
  // The third path would be the existing folder real if ".." were removed as text; the system has
  // to pass through absent and fails.
  for (const std::string& path :
       {dir / "absent", dir / "dangling", nativePathText(dir / "real\\absent") + "/.."}) {
    const Result<std::string> real = realPath(path);
    ASSERT_FALSE(real) << path << ": " << real.value();
    EXPECT_EQ(i18n::say(real.error()), "realpath " + nativePathText(path) + ": " + std::strerror(ENOENT));
  }
}

}  // namespace
}  // namespace fm
