// Apply Fix and Restore while a virus scanner holds their files for a moment,
// shown with the fault hooks: the renames that put rewrites and copies in
// place fail several times with each held-file code and then succeed, or
// fail for longer than the retry bound. Runs where the system has such codes
// (Windows); elsewhere the cases are skipped.
#include <gtest/gtest.h>

#include <string>

#include "engine/operations/operations.h"
#include "engine/rewrite/template_swap.h"
#include "i18n/say.h"
#include "platform/fault.h"
#include "platform/fs.h"
#include "platform/syserror.h"
#include "tests/support/install.h"

namespace fm::engine {
namespace {

void fill(test::Install& install) {
  install.addTemplate("R1.tpf", 2);
  install.addTemplate("R2.tpf", 1);
}

std::string both(const test::Install& install) {
  return install.read("R1.tpf") + "|" + install.read("R2.tpf");
}

TEST(HeldFileOperations, ApplyAndRestoreGetThroughShortHolds) {
  if (heldFileCodes().empty()) GTEST_SKIP() << "this system has no share modes";
  // The rewrites an undisturbed run gives.
  std::string originals, rewrites;
  {
    test::Install install;
    fill(install);
    originals = both(install);
    ASSERT_TRUE(applyFontmend());
    rewrites = both(install);
  }
  for (const long code : heldFileCodes()) {
    SCOPED_TRACE("code " + std::to_string(code));
    test::Install install;
    fill(install);
    // The first template's rewrite is held three times before it goes in;
    // in Restore the second template's copy five times.
    fault::armOnly(fault::FileOp::kRename, 1, code, 3);
    const Result<Message> applied = applyFontmend();
    EXPECT_EQ(fault::failures(), 3u);
    fault::arm(0, 0);
    ASSERT_TRUE(applied) << i18n::say(applied.error());
    EXPECT_EQ(both(install), rewrites);

    fault::armOnly(fault::FileOp::kRename, 2, code, 5);
    const Result<Message> restored = restoreFontmend();
    EXPECT_EQ(fault::failures(), 5u);
    fault::arm(0, 0);
    ASSERT_TRUE(restored) << i18n::say(restored.error());
    EXPECT_EQ(both(install), originals);
  }
}

TEST(HeldFileOperations, AHoldThatOutlastsTheBoundEndsTheRunWithItsErrorAndNothingIsLost) {
  if (heldFileCodes().empty()) GTEST_SKIP() << "this system has no share modes";
  const long code = heldFileCodes()[1];
  test::Install install;
  fill(install);
  const std::string originals = both(install);

  // The first template's rewrite cannot be put in place.
  fault::armOnly(fault::FileOp::kRename, 1, code, 1u << 30);
  const Result<Message> applied = applyFontmend();
  fault::arm(0, 0);
  ASSERT_FALSE(applied);
  const std::string r1 = install.templatePath("R1.tpf");
  EXPECT_EQ(i18n::say(applied.error()), i18n::say(renameError(tempPathOf(r1), r1, code)));
  EXPECT_EQ(both(install), originals);
  EXPECT_FALSE(fileInfo(tempPathOf(r1))) << "the rewrite was left beside the template";

  // Once the hold has gone, Apply Fix and Restore work as after any cut-off run.
  ASSERT_TRUE(applyFontmend());
  const std::string rewrites = both(install);
  EXPECT_NE(rewrites, originals);

  // Restore held on its second template: the first is back, the second still
  // the rewrite, and the next Restore finishes.
  fault::armOnly(fault::FileOp::kRename, 2, code, 1u << 30);
  const Result<Message> restored = restoreFontmend();
  fault::arm(0, 0);
  ASSERT_FALSE(restored);
  const std::string r2 = install.templatePath("R2.tpf");
  EXPECT_EQ(i18n::say(restored.error()), i18n::say(renameError(tempPathOf(r2), r2, code)));
  EXPECT_EQ(install.read("R2.tpf"), rewrites.substr(rewrites.find('|') + 1));
  ASSERT_TRUE(restoreFontmend());
  EXPECT_EQ(both(install), originals);
}

}  // namespace
}  // namespace fm::engine
