// Apply Fix and Restore against refusals that only Windows (and Wine) make:
// a LIS.exe that another process holds open without any sharing, so that the
// folder's lock cannot be taken.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/operations/folder_guard.h"
#include "engine/operations/operations.h"
#include "i18n/say.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/virtualization.h"
#include "platform/win_handles.h"
#include "platform/win_util.h"
#include "tests/support/install.h"

namespace fm::engine {
namespace {

// Runs Apply Fix and Restore on a test install and compares snapshots and error texts, then checks
// which VirtualStore copies are listed. The lock test applies once first so that Restore has a
// backup to use, and adds a second template so that Apply Fix has new work. The listing test fills
// the store folder by hand and removes it at its end.
TEST(OperationsWindows, ALockThatCannotBeTakenEndsTheRunBeforeAnythingIsWritten) {
  test::Install install;
  install.addTemplate("a.tpf", 2);
  ASSERT_TRUE(applyFontmend());
  install.addTemplate("b.tpf", 1);
  const auto before = install.snapshot();
  const std::string exe = joinPath(install.root(), "LIS.exe");
  // Share mode 0 refuses every other open of the file while this handle lives, even one from this
  // same process, so both runs below meet it.
  win::UniqueFile exclusive(::CreateFileW(win::wide(exe).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(exclusive.valid());
  const Result<Message> applied = applyFontmend();
  const Result<Message> restored = restoreFontmend();
  // Released before the checks, since the runs at the end need LIS.exe free.
  exclusive.reset();
  for (const Result<Message>* outcome : {&applied, &restored}) {
    ASSERT_FALSE(*outcome);
    // rfind from position 0 matches only at the start, so the reason after the path is not
    // compared.
    EXPECT_EQ(i18n::say(outcome->error()).rfind("open " + exe + ": ", 0), 0u) << i18n::say(outcome->error());
  }
  EXPECT_EQ(install.snapshot(), before);
  // With LIS.exe free again both go through.
  ASSERT_TRUE(applyFontmend());
  ASSERT_TRUE(restoreFontmend());
}

TEST(OperationsWindows, TheVirtualStoreCopiesOfTheTemplatesAreListed) {
  test::Install install;
  install.addTemplate("a.tpf", 2);
  EXPECT_EQ(virtualStoreCopies(install.root()), std::vector<std::string>{});
  const std::string store = joinPath(virtualStoreFolder(install.root()), "files", "template");
  // An empty store folder would make this path relative, and the writes below would land under the
  // current directory.
  ASSERT_NE(store, joinPath("", "files", "template"));
  test::writeFile(joinPath(store, "a.tpf"), "a rewrite that PC LIS never saw");
  test::writeFile(joinPath(store, "a.tpf.halvoran_tmp"), "x");
  // A subfolder must stay out of the list, which holds files only, the temporary one included.
  ASSERT_TRUE(makeDirs(joinPath(store, "sub")));
  std::vector<std::string> copies = virtualStoreCopies(install.root());
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(copies, (std::vector<std::string>{"a.tpf", "a.tpf.halvoran_tmp"}));
  test::removeTree(virtualStoreFolder(install.root()));
}

}  // namespace
}  // namespace fm::engine
