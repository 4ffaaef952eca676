// Apply Fix and Restore against another holder of the folder's lock: they
// wait for it, say so once through the wait notice, and then run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "engine/operations.h"
#include "platform/lock.h"
#include "tests/support/install.h"

namespace fm::engine {
namespace {

// The callback keeps a reference to the caller's counter, so a scope must end before that counter
// does. Declaring it after the counter gives that order, and the destructor clears the notice
// first.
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
    // Kept in an optional so that the lock can be let go at a chosen moment, by reset, while the
    // operation is still waiting in its thread.
    std::optional<Result<FolderLock>> other(FolderLock::take(install.root(), "LIS.exe"));
    ASSERT_TRUE(*other);
    std::atomic<bool> ended{false};
    std::optional<Result<std::string>> outcome;
    std::thread run([&] {
      outcome.emplace(apply ? applyFontmend() : restoreFontmend());
      ended = true;
    });
    // Waits up to 5 seconds (200 times 25 ms) for the first notice. The further 200 ms leave time
    // for a second notice or an early finish to show.
    for (int i = 0; i < 200 && notices == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(notices.load(), 1);
    EXPECT_FALSE(ended.load()) << "the operation ran while another run held the folder";
    EXPECT_EQ(install.read("a.tpf"), before) << "the operation wrote while another run held the folder";
    // Must come before the join: the thread waits for this lock, so joining first would not end.
    other.reset();
    run.join();
    ASSERT_TRUE(*outcome) << outcome->error().message();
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

}  // namespace
}  // namespace fm::engine
