// Apply Fix and Restore against another holder of the folder's lock: they
// wait for it, say so once through the wait notice, and then run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "engine/backup/run_journal.h"
#include "engine/operations/folder_guard.h"
#include "engine/operations/operations.h"
#include "i18n/say.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/path.h"
#include "tests/support/install.h"
#include "tests/support/temp_dir.h"

namespace fm::engine {
namespace {

struct NoticeScope {
  explicit NoticeScope(std::atomic<int>& count) {
    setLockWaitNotice([&count] { ++count; });
  }
  ~NoticeScope() { setLockWaitNotice(nullptr); }
};

TEST(FolderLockWait, ApplyAndRestoreWaitForAnotherHolderAndSaySoOnce) {
  test::Install install;
  install.addTemplate("a.tpf", 2);
  const std::string original = install.read("a.tpf");
  for (const bool apply : {true, false}) {
    SCOPED_TRACE(apply ? "Apply Fix" : "Restore");
    const std::string before = install.read("a.tpf");
    std::atomic<int> notices{0};
    const NoticeScope scope(notices);
    std::optional<Result<FolderLock>> other(FolderLock::take(install.root(), "LIS.exe"));
    ASSERT_TRUE(*other);
    std::atomic<bool> ended{false};
    std::optional<Result<Message>> outcome;
    std::thread run([&] {
      outcome.emplace(apply ? applyFontmend() : restoreFontmend());
      ended = true;
    });
    for (int i = 0; i < 200 && notices == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(notices.load(), 1);
    EXPECT_FALSE(ended.load()) << "the operation ran while another run held the folder";
    EXPECT_EQ(install.read("a.tpf"), before) << "the operation wrote while another run held the folder";
    other.reset();
    run.join();
    ASSERT_TRUE(*outcome) << i18n::say(outcome->error());
    EXPECT_EQ(notices.load(), 1);
    EXPECT_NE(install.read("a.tpf"), before);
  }
  EXPECT_EQ(install.read("a.tpf"), original);
  // Without another holder there is no notice.
  std::atomic<int> notices{0};
  const NoticeScope scope(notices);
  ASSERT_TRUE(applyFontmend());
  EXPECT_EQ(notices.load(), 0);
}

// Two runs that overlap while LIS.exe is renamed and a copy put back in its
// place, as an updater does: the second run still waits for the first, and
// scan's look at the lock sees the first at work and the folder it fills.
// Windows refuses the rename while the lock is held; Linux locks the folder,
// which the rename does not touch.
TEST(FolderLockWait, ASecondRunWaitsAlsoWhenLisExeIsReplacedMeanwhile) {
  test::Install install;
  install.addTemplate("a.tpf", 2);
  install.addTemplate("b.tpf", 1);
  const std::string original = install.read("a.tpf");
  const std::string lis = joinPath(install.root(), "LIS.exe");
  const std::string lisBytes = test::readFile(lis);
  EXPECT_FALSE(operationRunning(install.root()));

  std::atomic<bool> inside{false}, release{false};
  std::optional<Result<Message>> first;
  std::thread fixing([&] {
    first.emplace(applyFontmend([&](std::size_t index, std::size_t, std::string_view) {
      if (index != 2) return;
      inside = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }));
  });
  for (int i = 0; i < 500 && !inside; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(inside.load());

  const std::string moved = joinPath(install.root(), "LIS.old");
  const Status renamed = renameReplace(lis, moved);
  if (renamed) {
    test::writeFile(lis, lisBytes);
  } else {
    std::printf("LIS.exe could not be renamed while the run held it: %s\n",
                i18n::say(renamed.error()).c_str());
  }
  EXPECT_EQ(test::readFile(lis), lisBytes);

  EXPECT_TRUE(operationRunning(install.root()));
  const Result<std::vector<DirEntry>> folders = listDir(install.backupRoot());
  ASSERT_TRUE(folders);
  ASSERT_EQ(folders.value().size(), 1u);
  const std::string filling = joinPath(install.backupRoot(), folders.value()[0].name);
  const std::vector<UnfinishedRun> filled = unfinishedRuns(install.root());
  ASSERT_EQ(filled.size(), 1u);
  EXPECT_EQ(filled[0].folder, filling);

  std::atomic<int> notices{0};
  const NoticeScope scope(notices);
  std::atomic<bool> ended{false};
  std::optional<Result<Message>> second;
  std::thread restoring([&] {
    second.emplace(restoreFontmend());
    ended = true;
  });
  for (int i = 0; i < 200 && notices == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(notices.load(), 1);
  EXPECT_FALSE(ended.load()) << "a second run started while the first held the folder";
  release = true;
  fixing.join();
  restoring.join();
  ASSERT_TRUE(*first) << i18n::say(first->error());
  EXPECT_EQ(i18n::say(first->value()).rfind("Fix completed.", 0), 0u);
  ASSERT_TRUE(*second) << i18n::say(second->error());
  EXPECT_EQ(install.read("a.tpf"), original) << "Restore did not put back what the finished fix backed up";
  EXPECT_TRUE(unfinishedRuns(install.root()).empty());
  EXPECT_FALSE(operationRunning(install.root()));
}

}  // namespace
}  // namespace fm::engine
