// Linux-only behaviour of the platform layer.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>

#include <csignal>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/syserror.h"
#include "tests/support/temp_dir.h"

namespace fm {
namespace {

// Gives the permission bits of a path, including set-id and sticky bits. stat() needs forward
// slashes, so backslashes are turned first. If stat() fails, the test is marked failed and the
// zeroed struct gives 0.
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
  // The umask belongs to the whole process, so it is set to a known value here and put back before
  // the modes are compared.
  const mode_t old = ::umask(022);
  ASSERT_TRUE(writeWholeFile(dir / "plain", "x"));
  ASSERT_TRUE(writeWholeFile(dir / "manifest.json", "x", kRecordFileMode));
  ASSERT_TRUE(writeWholeFile(dir / "logo.bmp", "x", kPrivateFileMode));
  ASSERT_TRUE(makeDirs(dir / "a\\b"));
  ::umask(0);
  // With a umask of 0 the mode asked for shows unreduced, which proves that the default is 0666.
  ASSERT_TRUE(writeWholeFile(dir / "open", "x"));
  ::umask(old);
  EXPECT_EQ(modeOf(dir / "plain"), 0644u);  // 0666 less the umask
  EXPECT_EQ(modeOf(dir / "open"), 0666u);
  EXPECT_EQ(modeOf(dir / "manifest.json"), 0644u);
  EXPECT_EQ(modeOf(dir / "logo.bmp"), 0600u);
  // Folders are asked for with 0777, and 0777 less 022 is 0755. The intermediate folder gets the
  // same bits as the last one.
  EXPECT_EQ(modeOf(dir / "a"), 0755u);
  EXPECT_EQ(modeOf(dir / "a\\b"), 0755u);
}

TEST(Posix, SystemMessageIsTheCLibraryText) {
  EXPECT_EQ(systemMessage(ENOENT), std::strerror(ENOENT));
  test::TempDir dir;
  Result<File> opened = openRead(dir / "absent");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "open " + nativePathText(dir / "absent") + ": No such file or directory");
}

TEST(Posix, UiLanguageFollowsTheLocaleVariablesInOrder) {
  // Kept as optionals so that a variable that was unset before the test is removed again at the
  // end, not left empty.
  const std::optional<std::string> saved[] = {getEnv("LC_ALL"), getEnv("LC_MESSAGES"), getEnv("LANG")};
  // LC_ALL goes before LC_MESSAGES, and that before LANG. An empty value counts as unset: in the
  // second row "" passes the choice on to zh_CN. With nothing set the result is 0x0409.
  const struct {
    std::optional<std::string> lcAll, lcMessages, lang;
    std::uint16_t expected;
  } cases[] = {
      {"zh_TW.UTF-8", "zh_CN.UTF-8", "en_US.UTF-8", 0x0404},
      {"", "zh_CN.UTF-8", "zh_TW.UTF-8", 0x0804},
      {std::nullopt, std::nullopt, "zh_HK.UTF-8", 0x0C04},
      {std::nullopt, std::nullopt, std::nullopt, 0x0409},
  };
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
  // POSIX TZ strings count hours west of Greenwich as positive, so the sign turns round: EST5 is
  // -300 minutes and IST-5:30 is 330.
  const struct {
    const char* tz;
    int offset;
  } cases[] = {{"UTC0", 0}, {"EST5", -300}, {"CST-8", 480}, {"IST-5:30", 330}};
  for (const auto& c : cases) {
    // The C library takes up a changed TZ in tzset(), so that call has to stand between setting
    // the variable and reading the clock.
    setEnv("TZ", std::string(c.tz));
    ::tzset();
    EXPECT_EQ(localNow().utcOffsetMinutes, c.offset) << c.tz;
  }
  setEnv("TZ", saved);
  ::tzset();
}

// Whether the pipe's read end has data within the time.
bool readable(int fd, int milliseconds) {
  // A timeout gives 0 and an error -1, both false here. A closed write end also makes poll()
  // return 1, so callers check the byte they read.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, milliseconds) == 1;
}

TEST(Posix, TheFolderLockKeepsOutASecondProcessWhichSaysOnceThatItWaits) {
  test::TempDir dir;
  int toChild[2], fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  // The child is forked before the lock is taken, so that it holds no copy
  // of the parent's locked descriptor. It takes the lock by another spelling
  // of the folder's path.
  const pid_t pid = ::fork();
  // The child waits for a byte before it tries the lock, so the parent is sure to hold it by then.
  // It answers with "w" when it has to wait and with "y" or "n" once take() returns.
  if (pid == 0) {
    char go = 0;
    (void)!::read(toChild[0], &go, 1);
    const Result<FolderLock> lock =
        FolderLock::take(dir.path() + "/./", "LIS.exe", [&] { (void)!::write(fromChild[1], "w", 1); });
    (void)!::write(fromChild[1], lock && lock.value().held() ? "y" : "n", 1);
    ::_exit(0);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // The pointer lets the test choose the moment of release, since reset() destroys the Result
  // together with the lock.
  auto held = std::make_unique<Result<FolderLock>>(FolderLock::take(dir.path(), "LIS.exe"));
  ASSERT_TRUE(*held);
  ASSERT_TRUE(held->value().held());
  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  ASSERT_TRUE(readable(fromChild[0], 5000));
  char got = 0;
  EXPECT_EQ(::read(fromChild[0], &got, 1), 1);
  EXPECT_EQ(got, 'w');
  // Silence for 300 ms shows two things: the lock was not handed over, and the waiting callback
  // did not run again.
  EXPECT_FALSE(readable(fromChild[0], 300)) << "the second process got the lock while it was held";
  held.reset();
  ASSERT_TRUE(readable(fromChild[0], 5000));
  EXPECT_EQ(::read(fromChild[0], &got, 1), 1);
  // A second "w" would be read here in place of the answer and fail the comparison.
  EXPECT_EQ(got, 'y');
  ::close(toChild[1]);
  ::close(fromChild[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

TEST(Posix, AKilledHolderFreesTheFolderLock) {
  test::TempDir dir;
  int fromChild[2];
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const Result<FolderLock> lock = FolderLock::take(dir.path(), "LIS.exe");
    (void)!::write(fromChild[1], lock ? "y" : "n", 1);
    // The child never returns, so its lock is not released by a destructor and can only end with
    // the process.
    for (;;) ::pause();
  }
  ::close(fromChild[1]);
  char got = 0;
  // The parent has closed its copy of the write end, so a child that dies early makes this read
  // return 0 instead of blocking. Waiting for "y" ensures that the kill comes after the lock is
  // taken.
  ASSERT_EQ(::read(fromChild[0], &got, 1), 1);
  ASSERT_EQ(got, 'y');
  ::kill(pid, SIGKILL);
  // Once the child is reaped, its descriptors are closed and the lock is gone, so the take() below
  // must succeed without calling back.
  int status = 0;
  ::waitpid(pid, &status, 0);
  bool waited = false;
  const Result<FolderLock> lock = FolderLock::take(dir.path(), "LIS.exe", [&] { waited = true; });
  ASSERT_TRUE(lock) << lock.error().message();
  EXPECT_FALSE(waited);
  ::close(fromChild[0]);
}

TEST(Posix, AFolderLockThatCannotBeTakenIsAnError) {
  test::TempDir dir;
  test::writeFile(dir / "file", "x");
  // A regular file stands where the folder is expected. The error must name the path as an "open"
  // failure, and take() must return instead of waiting.
  const Result<FolderLock> lock = FolderLock::take(dir / "file", "LIS.exe");
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().message().rfind("open " + nativePathText(dir / "file") + ": ", 0), 0u) << lock.error().message();
}

}  // namespace
}  // namespace fm
