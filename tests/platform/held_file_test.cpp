// The retry of file operations that another process holds for a moment (a
// virus scanner opening a new file), shown with the fault hooks: every
// attempt of an operation counts as one file operation, so a hook armed for
// several operations in a row fails the first attempts. Runs where the system
// has such codes (Windows); elsewhere the cases are skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "i18n/say.h"
#include "platform/fault.h"
#include "platform/fs.h"
#include "platform/syserror.h"
#include "tests/support/temp_dir.h"

namespace fm {
namespace {

using Dir = const test::TempDir&;

struct HeldOp {
  const char* name;
  fault::FileOp op;
  std::function<void(Dir)> prepare;
  std::function<Status(Dir)> run;
  std::function<void(Dir)> expectDone;
  std::function<void(Dir)> expectUntouched;
  std::function<std::string(Dir, long)> errorText;  // the operation's error text for a code
};

std::vector<HeldOp> heldOps() {
  return {
      {"rename", fault::FileOp::kRename,
       [](Dir d) {
         test::writeFile(d / "R.tpf", "original");
         test::writeFile(d / "R.tpf.halvoran_tmp", "rewrite");
       },
       [](Dir d) { return renameReplace(d / "R.tpf.halvoran_tmp", d / "R.tpf"); },
       [](Dir d) {
         EXPECT_EQ(test::readFile(d / "R.tpf"), "rewrite");
         EXPECT_FALSE(fileInfo(d / "R.tpf.halvoran_tmp"));
       },
       [](Dir d) {
         EXPECT_EQ(test::readFile(d / "R.tpf"), "original");
         EXPECT_EQ(test::readFile(d / "R.tpf.halvoran_tmp"), "rewrite");
       },
       [](Dir d, long code) { return i18n::say(renameError(d / "R.tpf.halvoran_tmp", d / "R.tpf", code)); }},
      {"remove", fault::FileOp::kRemove, [](Dir d) { test::writeFile(d / "R.tpf.halvoran_tmp", "rewrite"); },
       [](Dir d) { return removePath(d / "R.tpf.halvoran_tmp"); },
       [](Dir d) { EXPECT_FALSE(fileInfo(d / "R.tpf.halvoran_tmp")); },
       [](Dir d) { EXPECT_EQ(test::readFile(d / "R.tpf.halvoran_tmp"), "rewrite"); },
       [](Dir d, long code) { return i18n::say(fsError(Op::kRemove, d / "R.tpf.halvoran_tmp", code)); }},
      {"open for writing", fault::FileOp::kOpen,
       [](Dir d) { test::writeFile(d / "copy.tpf", "an older, longer content"); },
       [](Dir d) { return writeWholeFile(d / "copy.tpf", "copy"); },
       [](Dir d) { EXPECT_EQ(test::readFile(d / "copy.tpf"), "copy"); },
       [](Dir d) { EXPECT_EQ(test::readFile(d / "copy.tpf"), "an older, longer content"); },
       [](Dir d, long code) { return i18n::say(fsError(Op::kOpen, d / "copy.tpf", code)); }},
      {"attribute change", fault::FileOp::kAttrib, [](Dir d) { test::writeFile(d / "R.tpf", "original"); },
       [](Dir d) { return setReadOnly(d / "R.tpf", true); },
       [](Dir d) {
         EXPECT_TRUE(fileInfo(d / "R.tpf").value().readOnly);
         EXPECT_TRUE(setReadOnly(d / "R.tpf", false));
       },
       [](Dir d) { EXPECT_FALSE(fileInfo(d / "R.tpf").value().readOnly); },
       [](Dir d, long code) { return i18n::say(fsError(Op::kAttrib, d / "R.tpf", code)); }},
  };
}

// Runs op with its first times attempts failing with code; gives the result
// and the number of attempts that failed.
std::pair<Status, std::uint64_t> runHeld(const HeldOp& op, Dir dir, long code, std::uint64_t times) {
  op.prepare(dir);
  fault::armOnly(op.op, 1, code, times);
  Status result = op.run(dir);
  const std::uint64_t failed = fault::failures();
  fault::arm(0, 0);
  return {std::move(result), failed};
}

TEST(HeldFile, FailuresWithinTheBoundAreRetriedAndTheOperationSucceeds) {
  if (heldFileCodes().empty()) GTEST_SKIP() << "this system has no share modes";
  for (const HeldOp& op : heldOps()) {
    for (const long code : heldFileCodes()) {
      for (const std::uint64_t times : {1u, 6u}) {
        SCOPED_TRACE(std::string(op.name) + " failing " + std::to_string(times) + " times with code " +
                     std::to_string(code));
        test::TempDir dir;
        const auto [result, failed] = runHeld(op, dir, code, times);
        ASSERT_TRUE(result) << i18n::say(result.error());
        EXPECT_EQ(failed, times);
        op.expectDone(dir);
      }
    }
  }
}

TEST(HeldFile, AHoldThatOutlastsTheBoundFailsWithTheFirstErrorsText) {
  if (heldFileCodes().empty()) GTEST_SKIP() << "this system has no share modes";
  for (const HeldOp& op : heldOps()) {
    const long code = heldFileCodes()[1];
    SCOPED_TRACE(op.name);
    test::TempDir dir;
    const auto started = std::chrono::steady_clock::now();
    const auto [result, failed] = runHeld(op, dir, code, 1u << 30);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), code);
    EXPECT_EQ(i18n::say(result.error()), op.errorText(dir, code));
    EXPECT_GT(failed, 5u);
    // It gave up only once the waits added up to the bound.
    EXPECT_GE(took, kHeldFileRetryBound);
    op.expectUntouched(dir);
  }
}

TEST(HeldFile, OtherErrorsAreNotRetried) {
  for (const HeldOp& op : heldOps()) {
    SCOPED_TRACE(op.name);
    test::TempDir dir;
    const auto [result, failed] = runHeld(op, dir, ioErrorCode(), 3);
    ASSERT_FALSE(result);
    EXPECT_EQ(i18n::say(result.error()), op.errorText(dir, ioErrorCode()));
    EXPECT_EQ(failed, 1u);
    op.expectUntouched(dir);
  }
}

}  // namespace
}  // namespace fm
