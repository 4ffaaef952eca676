// Apply Fix and Restore against refusals that only Windows (and Wine) make:
// a LIS.exe that another process holds open without any sharing, so that the
// folder's lock cannot be taken.
#include <windows.h>

#include <gtest/gtest.h>

#include "engine/operations.h"
#include "platform/path.h"
#include "platform/win_util.h"
#include "tests/support/install.h"

namespace fm::engine {
namespace {

TEST(OperationsWindows, ALockThatCannotBeTakenEndsTheRunBeforeAnythingIsWritten) {
  test::Install install;
  install.addTemplate("a.tpf", 2);
  ASSERT_TRUE(applyFontmend());
  // The first run leaves a backup for Restore to find, and b.tpf arrives after it so that the next
  // Apply Fix has a template still to rewrite.
  install.addTemplate("b.tpf", 1);
  const auto before = install.snapshot();
  const std::string exe = joinPath(install.root(), "LIS.exe");
  // Share mode 0 makes later opens of LIS.exe fail with a sharing violation, even from this same
  // process, until the handle is closed.
  const HANDLE exclusive = ::CreateFileW(win::wide(exe).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  // Both outcomes are stored and checked only after CloseHandle, so a failed assertion cannot
  // leave LIS.exe held open.
  const Result<std::string> applied = applyFontmend();
  const Result<std::string> restored = restoreFontmend();
  ::CloseHandle(exclusive);
  for (const Result<std::string>* outcome : {&applied, &restored}) {
    ASSERT_FALSE(*outcome);
    // Searching backwards from position 0 makes this a prefix test; the system's own error text
    // after the colon is left uncompared.
    EXPECT_EQ(outcome->error().message().rfind("open " + exe + ": ", 0), 0u) << outcome->error().message();
  }
  EXPECT_EQ(install.snapshot(), before);
  // With LIS.exe free again both go through.
  ASSERT_TRUE(applyFontmend());
  ASSERT_TRUE(restoreFontmend());
}

}  // namespace
}  // namespace fm::engine
