#include <gtest/gtest.h>

#include "i18n/say.h"
#include "platform/env.h"
#include "platform/path.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace fm {
namespace {

std::string childPath() {
  const std::optional<std::string> path = getEnv("FONTMEND_TEST_CHILD");
  return path ? cleanPath(*path) : std::string();
}

TEST(Process, CapturesBothStreamsAndTheExitStatus) {
  const std::string child = childPath();
  ASSERT_FALSE(child.empty()) << "FONTMEND_TEST_CHILD is not set";
  const std::vector<std::string> args = {"3", "IMAGENAME eq LIS.exe", "/NH"};
  Result<ProcessOutput> run = runCaptured(child, args);
  ASSERT_TRUE(run) << i18n::say(run.error());
  EXPECT_EQ(run.value().exitCode, 3);
  // Both streams in one buffer, in the order written; standard input is the
  // null device, so the child reads nothing.
  EXPECT_EQ(run.value().output, "out:[3][IMAGENAME eq LIS.exe][/NH]|err|stdin:0");
}

TEST(Process, ArgumentsArriveUnchanged) {
  const std::string child = childPath();
  ASSERT_FALSE(child.empty());
  const std::vector<std::string> args = {"0", "a \"quoted\" word", "trailing\\", "", "x\\\\\"y"};
  Result<ProcessOutput> run = runCaptured(child, args);
  ASSERT_TRUE(run) << i18n::say(run.error());
  EXPECT_EQ(run.value().exitCode, 0);
  EXPECT_EQ(run.value().output, "out:[0][a \"quoted\" word][trailing\\][][x\\\\\"y]|err|stdin:0");
}

TEST(Process, AMissingProgramIsAnError) {
  // QEMU's user mode starts posix_spawn's child as a plain fork: the failed
  // exec ends the child with status 127 and is not reported to the parent.
  if (getEnv("FONTMEND_UNDER_QEMU")) GTEST_SKIP() << "under QEMU a failed exec is not reported";
  test::TempDir dir;
  const std::vector<std::string> none;
  EXPECT_FALSE(runCaptured(dir / "tasklist.exe", none));
}

TEST(Process, WindowsCommandLineQuotesOnlyWhereNeeded) {
  const std::vector<std::string> args = {"/FI", "IMAGENAME eq LIS.exe", "/NH"};
  EXPECT_EQ(windowsCommandLine("C:\\Windows\\System32\\tasklist.exe", args),
            "C:\\Windows\\System32\\tasklist.exe /FI \"IMAGENAME eq LIS.exe\" /NH");
  const std::vector<std::string> tricky = {"", "a\\b", "a\\\"b", "end\\", "sp ace\\"};
  EXPECT_EQ(windowsCommandLine("C:\\Program Files\\x.exe", tricky),
            "\"C:\\Program Files\\x.exe\" \"\" a\\b \"a\\\\\\\"b\" end\\ \"sp ace\\\\\"");
}

}  // namespace
}  // namespace fm
