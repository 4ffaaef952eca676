// Apply Fix and Restore with one failed file operation, for every file
// operation they make on a small installation (one template read-only) in
// turn. After each failure: the run reported an error (or, where the failed
// step is one whose failure is ignored, really did its whole work); every
// template is byte for byte its original or its rewrite; every rewritten
// template has its original in a backup folder. A failed Apply Fix has put
// every template back and left no journal. An undisturbed run of the same
// operation then leaves the state one successful run leaves, and Restore
// gives the originals back. Then the same with every file operation from the
// nth on failing, so that a failed run cannot put its rewrites back either:
// the next Restore does.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/backup/backup_store.h"
#include "engine/install/checks.h"
#include "engine/operations/operations.h"
#include "engine/rewrite/templates.h"
#include "engine/work/parallel.h"
#include "i18n/say.h"
#include "platform/env.h"
#include "platform/fault.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/syserror.h"
#include "platform/text.h"
#include "tests/support/install.h"
#include "tests/support/scopes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/walk.h"

namespace fm::engine {
namespace {

using test::anyJournal;
using test::strayFiles;
using Reference = test::WalkReference;

void fill(test::Install& install) { test::fillWalkInstall(install); }
test::Contents templates(const test::Install& install) { return test::walkTemplates(install); }

// The invariants after any run, disturbed or not.
void expectNothingLost(const test::Install& install, const test::Contents& originals,
                       const test::Contents& rewrites) {
  EXPECT_EQ(test::lostFacts(install, originals, rewrites), std::vector<std::string>{});
}

// One thread keeps the order of work of one thread, file operation for file
// operation; two prepare templates ahead of the swaps, so that a failure
// also meets prepared rewrites that were never swapped in.
constexpr unsigned kThreadCounts[] = {1, 2};

// One undisturbed Apply Fix and Restore: the contents to expect and the
// number of file operations of each.
Reference reference() {
  return test::referenceRuns([] { fault::arm(0, 0); }, [] { return fault::count(); });
}

// Runs an operation with its nth file operation failing; with one thread
// the failure must have happened. With more, a run that flushed the journal
// once for several templates made fewer operations than the reference, and
// the last ones may never come.
Result<Message> runFailingAt(std::uint64_t n, Result<Message> (*operation)(const Progress&)) {
  fault::arm(n, ioErrorCode());
  Result<Message> outcome = operation(nullptr);
  const bool fired = fault::fired();
  fault::arm(0, 0);
  EXPECT_TRUE(fired || threadCount() > 1) << "file operation " << n << " never came";
  return outcome;
}

TEST(FaultWalk, ApplyFixFailingAtEveryFileOperation) {
  const test::QuickClockScope clock;
  for (const unsigned threads : kThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const test::ThreadScope scope(threads);
    const Reference ref = reference();
    ASSERT_GT(ref.applyCount, 30u);
    int errors = 0;
    for (std::uint64_t n = 1; n <= ref.applyCount; ++n) {
      SCOPED_TRACE("Apply Fix with file operation " + std::to_string(n) + " failing");
      test::Install install;
      fill(install);
      const Result<Message> first = runFailingAt(n, applyFontmend);
      if (HasFailure()) break;
      expectNothingLost(install, ref.originals, ref.rewrites);
      if (first) {
        // Only a step whose failure is ignored: the run did its whole work.
        EXPECT_EQ(templates(install), ref.rewrites);
      } else {
        ++errors;
        EXPECT_FALSE(i18n::say(first.error()).empty());
        // The failure's own text: putting the rewrites back did not fail.
        EXPECT_EQ(i18n::say(first.error()).find("\n"), std::string::npos) << i18n::say(first.error());
        EXPECT_EQ(templates(install), ref.originals);
        EXPECT_FALSE(anyJournal(install));
        const Result<Message> second = applyFontmend();
        ASSERT_TRUE(second) << i18n::say(second.error());
        EXPECT_EQ(templates(install), ref.rewrites);
        expectNothingLost(install, ref.originals, ref.rewrites);
      }
      EXPECT_EQ(strayFiles(install), std::vector<std::string>{});
      const Result<Message> restored = restoreFontmend();
      ASSERT_TRUE(restored) << i18n::say(restored.error());
      EXPECT_EQ(templates(install), ref.originals);
      if (HasFailure()) break;
    }
    EXPECT_GT(errors, 0);
    std::printf("Apply Fix, %u threads: %llu file operations failed in turn, %d reported an error\n", threads,
                static_cast<unsigned long long>(ref.applyCount), errors);
  }
}

TEST(FaultWalk, ApplyFixAndItsUndoFailingFromEveryFileOperationOn) {
  const test::QuickClockScope clock;
  for (const unsigned threads : kThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const test::ThreadScope scope(threads);
    const Reference ref = reference();
    int stuck = 0;
    for (std::uint64_t n = 1; n <= ref.applyCount; ++n) {
      SCOPED_TRACE("Apply Fix with file operation " + std::to_string(n) + " and all after it failing");
      test::Install install;
      fill(install);
      fault::arm(n, ioErrorCode(), 1u << 30);
      ApplyRecord record;
      const Result<Message> first = applyFontmend(nullptr, record);
      fault::arm(0, 0);
      expectNothingLost(install, ref.originals, ref.rewrites);
      if (!first) {
        // What is still rewritten is named after the failure's own text.
        std::vector<std::string> rewritten;
        for (const char* name : test::kWalkNames) {
          if (templates(install).at(name) != ref.originals.at(name)) rewritten.push_back(name);
        }
        for (const FixedTemplate& t : record.templates) {
          EXPECT_EQ(t.putBack, std::find(rewritten.begin(), rewritten.end(), t.name) == rewritten.end())
              << t.name;
        }
        if (!rewritten.empty()) {
          ++stuck;
          EXPECT_NE(i18n::say(first.error()).find("\n\n"), std::string::npos) << i18n::say(first.error());
          EXPECT_NE(i18n::say(first.error()).find(joinNames(rewritten)), std::string::npos)
              << i18n::say(first.error());
        }
      }
      // One undisturbed Restore gives every original back (or finds nothing to
      // restore when the run wrote nothing, or finished), and leaves no
      // temporary file.
      const Result<Message> restored = restoreFontmend();
      if (!restored) {
        EXPECT_EQ(codeOf(restored.error().kind()), "restoreMismatch") << i18n::say(restored.error());
      }
      EXPECT_EQ(templates(install), ref.originals);
      EXPECT_EQ(strayFiles(install), std::vector<std::string>{});
      EXPECT_FALSE(anyJournal(install));
      if (HasFailure()) break;
    }
    EXPECT_GT(stuck, 0);
    std::printf(
        "Apply Fix, %u threads, with every file operation from the nth on failing: %d runs left rewrites\n",
        threads, stuck);
  }
}

// The read-only attribute cannot be set again after the rename: the
// template was swapped, so the run lists it as swapped and puts it back.
TEST(FaultWalk, AnAttributeThatCannotBeSetAgainCountsAsSwapped) {
  const test::QuickClockScope clock;
  test::Install install;
  install.addTemplate("R1.tpf", 2);
  install.addTemplate("R2.tpf", 1);
  const std::string r1 = install.templatePath("R1.tpf");
  ASSERT_TRUE(setReadOnly(r1, true));
  const std::string original = install.read("R1.tpf");
  // The first attribute change clears it before the rename, the second sets
  // it again after.
  fault::armOnly(fault::FileOp::kAttrib, 2, ioErrorCode());
  ApplyRecord record;
  const Result<Message> report = applyFontmend(nullptr, record);
  fault::arm(0, 0);
  ASSERT_FALSE(report);
  EXPECT_EQ(i18n::say(report.error()).rfind("attrib " + nativePathText(r1) + ": ", 0), 0u)
      << i18n::say(report.error());
  ASSERT_EQ(record.templates.size(), 1u);
  EXPECT_EQ(record.templates[0].name, "R1.tpf");
  EXPECT_TRUE(record.templates[0].putBack);
  EXPECT_EQ(install.read("R1.tpf"), original);
  EXPECT_EQ(strayFiles(install), std::vector<std::string>{});
  ASSERT_TRUE(setReadOnly(r1, false));
}

TEST(FaultWalk, RestoreFailingAtEveryFileOperation) {
  const test::QuickClockScope clock;
  for (const unsigned threads : kThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const test::ThreadScope scope(threads);
    const Reference ref = reference();
    ASSERT_GT(ref.restoreCount, 10u);
    int errors = 0;
    for (std::uint64_t n = 1; n <= ref.restoreCount; ++n) {
      SCOPED_TRACE("Restore with file operation " + std::to_string(n) + " failing");
      test::Install install;
      fill(install);
      ASSERT_TRUE(applyFontmend());
      const Result<Message> first = runFailingAt(n, restoreFontmend);
      if (HasFailure()) break;
      expectNothingLost(install, ref.originals, ref.rewrites);
      if (!first) {
        ++errors;
        // Nothing is left to restore when only the read-only attribute of the
        // last template could not be set again after its copy was back.
        const Result<Message> second = restoreFontmend();
        if (!second) {
          EXPECT_EQ(codeOf(second.error().kind()), "restoreMismatch") << i18n::say(second.error());
        }
      }
      EXPECT_EQ(templates(install), ref.originals);
      EXPECT_EQ(strayFiles(install), std::vector<std::string>{});
      if (HasFailure()) break;
    }
    EXPECT_GT(errors, 0);
    std::printf("Restore, %u threads: %llu file operations failed in turn, %d reported an error\n", threads,
                static_cast<unsigned long long>(ref.restoreCount), errors);
  }
}

}  // namespace
}  // namespace fm::engine
