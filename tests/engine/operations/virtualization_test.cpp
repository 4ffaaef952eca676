// UAC file virtualization, which would send every write into the user's
// VirtualStore: with the fault hook making the read-back say on, Apply Fix
// and Restore refuse before they write anything, and say why.
#include <gtest/gtest.h>

#include "engine/operations/operations.h"
#include "i18n/catalogue.h"
#include "platform/virtualization.h"
#include "tests/support/install.h"
#include "tests/support/scopes.h"

namespace fm::engine {
namespace {

struct ForcedOn {
  ForcedOn() { forceFileVirtualizationOn(true); }
  ~ForcedOn() { forceFileVirtualizationOn(false); }
};

TEST(FileVirtualization, ApplyFixAndRestoreRefuseWhileItIsOnAndWriteNothing) {
  test::Install install;
  install.addTemplate("a.tpf", 2);
  install.addTemplate("b.tpf", 0);
  ASSERT_TRUE(applyFontmend());  // a backup that Restore could use
  install.addTemplate("c.tpf", 1);
  const auto before = install.snapshot();
  for (const char* lang : {"en", "zh-CN", "zh-TW"}) {
    SCOPED_TRACE(lang);
    test::LangScope scope(lang);
    const ForcedOn on;
    EXPECT_TRUE(fileVirtualizationOn());
    ApplyRecord applyRecord;
    const Result<Message> applied = applyFontmend(nullptr, applyRecord);
    ASSERT_FALSE(applied);
    EXPECT_EQ(i18n::say(applied.error()), i18n::tr(i18n::Key::virtOn));
    EXPECT_EQ(applyRecord.outcome, "virtOn");
    RestoreRecord restoreRecord;
    const Result<Message> restored = restoreFontmend(nullptr, restoreRecord);
    ASSERT_FALSE(restored);
    EXPECT_EQ(i18n::say(restored.error()), i18n::tr(i18n::Key::virtOn));
    EXPECT_EQ(restoreRecord.outcome, "virtOn");
    EXPECT_EQ(install.snapshot(), before);
  }
  // Off again (as the start-up switch leaves it), both work.
  EXPECT_FALSE(fileVirtualizationOn());
  ASSERT_TRUE(applyFontmend());
  ASSERT_TRUE(restoreFontmend());
}

}  // namespace
}  // namespace fm::engine
