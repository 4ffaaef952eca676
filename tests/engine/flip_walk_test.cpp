// Apply Fix and Restore with a byte of a file flipped just after the run
// wrote it and before anything read it back (at a sync, as a failing disk,
// a cache fault or a filter driver would), at every sync of the run in turn
// and at each place of a ZIP archive that matters: its middle, the first
// name in the central directory, the first local header's name and the end
// of the last entry's data. One flip is caught by the read-back and written
// over once more, so the run succeeds; the same file flipped twice in a row
// ends the run with copyNotProven or rewriteNotProven, naming the template,
// the file and the difference (manifestNotProven for the backup's manifest,
// which is read back before its rename), and the run puts back what it
// swapped.
// Either way every template is its original or its exact rewrite, every copy
// of a backup folder with a manifest has the manifest's original digest,
// nothing is left beside the templates, and undisturbed runs give the
// originals back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/backup/backup_store.h"
#include "engine/install/checks.h"
#include "engine/operations/operations.h"
#include "engine/backup/run_journal.h"
#include "engine/rewrite/templates.h"
#include "i18n/catalogue.h"
#include "platform/fault.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/text.h"
#include "tests/support/walk.h"
#include "tests/support/install.h"
#include "tests/support/scopes.h"
#include "tests/support/temp_dir.h"

namespace fm::engine {
namespace {

using fault::FlipWhere;
using test::anyJournal;
using test::notAsExpected;
using test::strayFiles;
using Reference = test::WalkReference;

void fill(test::Install& install) { test::fillWalkInstall(install); }

struct Place {
  FlipWhere where;
  const char* name;
};

constexpr Place kPlaces[] = {{FlipWhere::kMiddle, "the middle"},
                             {FlipWhere::kCentralName, "the first central directory name"},
                             {FlipWhere::kLocalName, "the first local header's name"},
                             {FlipWhere::kLastData, "the end of the last entry's data"}};

constexpr unsigned kThreadCounts[] = {1, 2};

// One undisturbed Apply Fix and Restore: the contents to expect and the
// number of syncs of each.
Reference reference() {
  return test::referenceRuns([] { fault::armFlip(0, FlipWhere::kMiddle); }, [] { return fault::syncs(); });
}

// The flips noted as "PATH at OFFSET": whether the first two hit the same
// file, and that file and offset.
struct Flipped {
  std::vector<std::string> notes;
  std::string path() const { return notes.empty() ? "" : notes[0].substr(0, notes[0].rfind(" at ")); }
  std::string offset() const { return notes.empty() ? "" : notes[0].substr(notes[0].rfind(" at ") + 4); }
  bool twiceSameFile() const { return notes.size() >= 2 && notes[0] == notes[1]; }
};

// Runs an operation with the nth sync flipping where, times syncs in a row.
Result<std::string> runFlipped(std::uint64_t n, FlipWhere where, std::uint64_t times,
                               Result<std::string> (*operation)(const Progress&), Flipped& flipped) {
  fault::armFlip(n, where, times);
  Result<std::string> outcome = operation(nullptr);
  flipped.notes = fault::flips();
  fault::armFlip(0, where);
  return outcome;
}

// The checks after a failed run: an error that names the template, the file
// and the difference where a read-back failed twice on the same file; and a
// known key otherwise.
void expectHonestError(const Error& error, const Flipped& flipped) {
  const std::string& message = error.message();
  if (error.key() == "manifestNotProven") {
    EXPECT_NE(message.find(nativePathText(flipped.path())), std::string::npos) << message;
    return;
  }
  if (error.key() != "copyNotProven" && error.key() != "rewriteNotProven") {
    // A flip that leaves the rewrite unreadable as an archive fails its own
    // check before the proof (fixFail).
    EXPECT_EQ(error.key(), "fixFail") << message;
    return;
  }
  const std::string file = baseName(flipped.path());
  const std::string name = file.substr(0, file.find(".tpf") + 4);
  EXPECT_NE(message.find(name), std::string::npos) << message;
  EXPECT_NE(message.find(nativePathText(flipped.path())), std::string::npos) << message;
  if (error.key() == "copyNotProven") {
    const std::string at = i18n::fill(i18n::tr("copyByte"), {std::stoll(flipped.offset())});
    EXPECT_NE(message.find(at), std::string::npos) << message;
  }
}

// The state after any run, flipped or not.
void expectWholeState(const test::Install& install, const Reference& ref) {
  EXPECT_EQ(test::lostFacts(install, ref.originals, ref.rewrites), std::vector<std::string>{});
  EXPECT_EQ(strayFiles(install), std::vector<std::string>{});
  EXPECT_FALSE(anyJournal(install));
}

struct Tally {
  int runs = 0, flips = 0, succeeded = 0, notProven = 0;
};

// Apply Fix with the nth sync (and times - 1 after it) flipping where, then
// the undisturbed runs that must give the rewrites and the originals.
void applyFlipped(const Reference& ref, std::uint64_t n, const Place& place, std::uint64_t times,
                  Tally& tally) {
  test::Install install;
  fill(install);
  Flipped flipped;
  const Result<std::string> first = runFlipped(n, place.where, times, applyFontmend, flipped);
  SCOPED_TRACE(flipped.notes.empty() ? "nothing flipped" : "flipped: " + joinNames(flipped.notes));
  ++tally.runs;
  tally.flips += flipped.notes.empty() ? 0 : 1;
  expectWholeState(install, ref);
  if (first) {
    ++tally.succeeded;
    EXPECT_FALSE(flipped.twiceSameFile() && threadCount() == 1)
        << "the same file flipped twice, and it succeeded";
    EXPECT_EQ(notAsExpected(install, ref.rewrites), std::vector<std::string>{}) << "not the rewrites";
  } else {
    tally.notProven += first.error().key() != "fixFail" ? 1 : 0;
    expectHonestError(first.error(), flipped);
    EXPECT_EQ(notAsExpected(install, ref.originals), std::vector<std::string>{}) << "not the originals";
    const Result<std::string> again = applyFontmend();
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(notAsExpected(install, ref.rewrites), std::vector<std::string>{}) << "not the rewrites";
  }
  const Result<std::string> restored = restoreFontmend();
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_EQ(notAsExpected(install, ref.originals), std::vector<std::string>{}) << "not the originals";
  expectWholeState(install, ref);
}

// Restore after an undisturbed Apply Fix, flipped the same way, then the
// undisturbed Restore that must give the originals.
void restoreFlipped(const Reference& ref, std::uint64_t n, const Place& place, std::uint64_t times,
                    Tally& tally) {
  test::Install install;
  fill(install);
  ASSERT_TRUE(applyFontmend());
  Flipped flipped;
  const Result<std::string> first = runFlipped(n, place.where, times, restoreFontmend, flipped);
  SCOPED_TRACE(flipped.notes.empty() ? "nothing flipped" : "flipped: " + joinNames(flipped.notes));
  ++tally.runs;
  tally.flips += flipped.notes.empty() ? 0 : 1;
  expectWholeState(install, ref);
  if (first) {
    ++tally.succeeded;
    EXPECT_FALSE(flipped.twiceSameFile() && threadCount() == 1)
        << "the same file flipped twice, and it succeeded";
    EXPECT_EQ(notAsExpected(install, ref.originals), std::vector<std::string>{}) << "not the originals";
  } else {
    ++tally.notProven;
    EXPECT_EQ(first.error().key(), "copyNotProven") << first.error().message();
    expectHonestError(first.error(), flipped);
    const Result<std::string> again = restoreFontmend();
    ASSERT_TRUE(again) << again.error().message();
  }
  EXPECT_EQ(notAsExpected(install, ref.originals), std::vector<std::string>{}) << "not the originals";
  expectWholeState(install, ref);
}

using Walk = void (*)(const Reference&, std::uint64_t, const Place&, std::uint64_t, Tally&);

// Every sync of the operation, every place, one flip and then two in a row.
void walk(const char* operation, Walk run, std::uint64_t Reference::*syncs) {
  const test::QuickClockScope clock;
  for (const unsigned threads : kThreadCounts) {
    const test::ThreadScope scope(threads);
    const Reference ref = reference();
    ASSERT_GE(ref.*syncs, 3u);
    for (const std::uint64_t times : {1u, 2u}) {
      Tally tally;
      for (std::uint64_t n = 1; n <= ref.*syncs; ++n) {
        for (const Place& place : kPlaces) {
          SCOPED_TRACE(std::string(operation) + ", " + std::to_string(threads) + " threads, sync " +
                       std::to_string(n) + " of " + std::to_string(ref.*syncs) + " flipping " + place.name +
                       (times == 2 ? ", and the sync after it" : ""));
          run(ref, n, place, times, tally);
          if (::testing::Test::HasFailure()) return;
        }
      }
      EXPECT_GT(tally.flips, 0);
      if (times == 1 && threads == 1) {
        // One flip is written over once more: every run succeeds.
        EXPECT_EQ(tally.succeeded, tally.runs);
      }
      if (times == 2 && threads == 1) {
        EXPECT_GT(tally.notProven, 0);
      }
      std::printf("%s, %u threads, %llu syncs, %s: %d runs, %d flipped, %d succeeded, %d not proven\n",
                  operation, threads, static_cast<unsigned long long>(ref.*syncs),
                  times == 1 ? "one flip" : "two flips", tally.runs, tally.flips, tally.succeeded,
                  tally.notProven);
    }
  }
}

TEST(FlipWalk, ApplyFixWithAByteFlippedAtEverySync) {
  walk("Apply Fix", applyFlipped, &Reference::applyCount);
}

TEST(FlipWalk, RestoreWithAByteFlippedAtEverySync) {
  walk("Restore", restoreFlipped, &Reference::restoreCount);
}

}  // namespace
}  // namespace fm::engine
