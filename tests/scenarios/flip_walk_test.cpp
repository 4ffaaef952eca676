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
#include "engine/backup/run_journal.h"
#include "engine/install/checks.h"
#include "engine/operations/operations.h"
#include "engine/operations/selected_root.h"
#include "engine/rewrite/template_swap.h"
#include "engine/rewrite/templates.h"
#include "i18n/catalogue.h"
#include "platform/fault.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/text.h"
#include "tests/support/install.h"
#include "tests/support/scopes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/walk.h"
#include "tests/support/zip_builder.h"
#include "zip/zip_reader.h"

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
Result<Message> runFlipped(std::uint64_t n, FlipWhere where, std::uint64_t times,
                           Result<Message> (*operation)(const Progress&), Flipped& flipped) {
  fault::armFlip(n, where, times);
  Result<Message> outcome = operation(nullptr);
  flipped.notes = fault::flips();
  fault::armFlip(0, where);
  return outcome;
}

// The checks after a failed run: an error that names the template, the file
// and the difference where a read-back failed twice on the same file. A flip
// only ever changes a file the run wrote and synced (a copy, a rewrite, the
// journal, the manifest), never a template: every failure it causes is one
// of reading back what was written, so fixFail (a template that cannot be
// rewritten) is honest only where the flipped file is a template itself.
void expectHonestError(const test::Install& install, const Error& error, const Flipped& flipped) {
  const std::string& message = i18n::say(error);
  if (codeOf(error.kind()) == "manifestNotProven") {
    EXPECT_NE(message.find(nativePathText(flipped.path())), std::string::npos) << message;
    return;
  }
  if (codeOf(error.kind()) == "fixFail") {
    EXPECT_EQ(dirName(flipped.path()), templateFolder(install.root()))
        << "fixFail, and no template was flipped: " << message;
    EXPECT_TRUE(endsWith(flipped.path(), ".tpf")) << "fixFail, and no template was flipped: " << message;
    return;
  }
  EXPECT_TRUE(codeOf(error.kind()) == "copyNotProven" || codeOf(error.kind()) == "rewriteNotProven")
      << codeOf(error.kind()) << ": " << message;
  const std::string file = baseName(flipped.path());
  const std::string name = file.substr(0, file.find(".tpf") + 4);
  EXPECT_NE(message.find(name), std::string::npos) << message;
  EXPECT_NE(message.find(nativePathText(flipped.path())), std::string::npos) << message;
  if (codeOf(error.kind()) == "copyNotProven") {
    const std::string at = i18n::fill(i18n::tr(i18n::Key::copyByte), {std::stoll(flipped.offset())});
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
  const Result<Message> first = runFlipped(n, place.where, times, applyFontmend, flipped);
  SCOPED_TRACE(flipped.notes.empty() ? "nothing flipped" : "flipped: " + joinNames(flipped.notes));
  ++tally.runs;
  tally.flips += flipped.notes.empty() ? 0 : 1;
  expectWholeState(install, ref);
  if (first) {
    ++tally.succeeded;
    // A recovery file that does not read back when written again leaves the
    // finished run as it is (restorable without it), and the report says
    // that the recovery data is missing; none of it is left.
    const bool recoveryFile = endsWith(flipped.path(), ".par2.halvoran_tmp");
    EXPECT_FALSE(flipped.twiceSameFile() && threadCount() == 1 && !recoveryFile)
        << "the same file flipped twice, and it succeeded";
    if (flipped.twiceSameFile() && recoveryFile) {
      const std::string said(i18n::tr(i18n::Key::recoveryNotWritten).substr(0, 30));
      EXPECT_NE(i18n::say(first.value()).find(said), std::string::npos) << i18n::say(first.value());
      EXPECT_NE(i18n::say(first.value()).find(nativePathText(flipped.path())), std::string::npos)
          << i18n::say(first.value());
      Result<std::vector<DirEntry>> left = listDir(dirName(flipped.path()));
      ASSERT_TRUE(left);
      for (const DirEntry& e : left.value()) EXPECT_FALSE(endsWith(e.name, ".par2")) << e.name;
    }
    EXPECT_EQ(notAsExpected(install, ref.rewrites), std::vector<std::string>{}) << "not the rewrites";
  } else {
    tally.notProven += codeOf(first.error().kind()) != "fixFail" ? 1 : 0;
    expectHonestError(install, first.error(), flipped);
    EXPECT_EQ(notAsExpected(install, ref.originals), std::vector<std::string>{}) << "not the originals";
    const Result<Message> again = applyFontmend();
    ASSERT_TRUE(again) << i18n::say(again.error());
    EXPECT_EQ(notAsExpected(install, ref.rewrites), std::vector<std::string>{}) << "not the rewrites";
  }
  const Result<Message> restored = restoreFontmend();
  ASSERT_TRUE(restored) << i18n::say(restored.error());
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
  const Result<Message> first = runFlipped(n, place.where, times, restoreFontmend, flipped);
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
    EXPECT_EQ(codeOf(first.error().kind()), "copyNotProven") << i18n::say(first.error());
    expectHonestError(install, first.error(), flipped);
    const Result<Message> again = restoreFontmend();
    ASSERT_TRUE(again) << i18n::say(again.error());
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

// A rewrite whose directory the disk gives back damaged: the rewrite's own
// check reads its directory again, and finds no archive. The walk's places
// never reach that check (a flipped name still reads as a directory); here
// the middle of the rewrite lies in its directory, on a byte without which
// the directory does not read (a signature or a length).

// A template whose directory is most of it: one XML entry naming Calibri,
// then entries without data whose comments (which the rewrite keeps) stand
// in the directory alone; pad lengthens the first comment.
std::string directoryHeavyTemplate(std::size_t pad) {
  test::ZipSpec archive;
  archive.entries.push_back(test::zipEntry("layout.xml", "<r><f a=\"Calibri\"/><f a=\"Arial\"/></r>"));
  for (int i = 0; i < 12; ++i) {
    test::ZipEntrySpec note = test::zipEntry("note" + std::to_string(10 + i) + ".txt", "", 0);
    note.comment = std::string(i == 0 ? 90 + pad : 90, static_cast<char>('a' + i));
    archive.entries.push_back(note);
  }
  return test::buildZip(archive);
}

// Whether the bytes with the byte at where flipped (as the fault hook flips
// it) still open as an archive.
bool opensFlipped(std::string bytes, FlipWhere where) {
  const std::optional<std::uint64_t> at = fault::flipOffset(bytes, where);
  if (!at) return true;
  bytes[static_cast<std::size_t>(*at)] = static_cast<char>(bytes[static_cast<std::size_t>(*at)] ^ 0x20);
  zip::MemorySource source(bytes);
  return zip::Reader::open(source).ok();
}

// The walk's installation with R2.tpf a template whose rewrite does not open
// as an archive once its middle byte is flipped; gives R2's rewrite.
std::string fillDirectoryCase(test::Install& install) {
  test::TempDir scratch;
  for (std::size_t pad = 0; pad < 200; ++pad) {
    const std::string bytes = directoryHeavyTemplate(pad);
    test::writeFile(scratch / "t.tpf", bytes);
    if (!patchTemplate(scratch / "t.tpf", scratch / "t.out")) continue;
    const std::string rewrite = test::readFile(scratch / "t.out");
    if (opensFlipped(rewrite, FlipWhere::kMiddle)) continue;
    EXPECT_TRUE(opensFlipped(bytes, FlipWhere::kLocalName));  // the template itself is sound
    install.addTemplate(test::kWalkNames[0], 2);
    install.addTemplateBytes(test::kWalkNames[1], bytes);
    install.addTemplate(test::kWalkNames[2], 1);
    return rewrite;
  }
  ADD_FAILURE() << "no template whose rewrite's middle is in its directory";
  return {};
}

// Apply Fix with the rewrite of R2 flipped in its middle at its sync, times
// syncs in a row, with one thread (the syncs then come in template order:
// the next sync after a rewrite's is the one of the rewrite written again).
struct DirectoryFlip {
  test::Contents originals, rewrites;
  std::string report;  // the undisturbed run's
  Result<Message> outcome = Message();
  Flipped flipped;
};

DirectoryFlip applyWithDirectoryFlipped(test::Install& install, std::uint64_t times) {
  DirectoryFlip run;
  const std::string rewrite = fillDirectoryCase(install);
  run.originals = test::walkTemplates(install);
  {
    // The rewrites to expect, from an undisturbed run on the same templates.
    test::Install twin;
    for (const auto& [name, bytes] : run.originals) twin.addTemplateBytes(name, bytes);
    const Result<Message> undisturbed = applyFontmend();
    EXPECT_TRUE(undisturbed);
    if (undisturbed) run.report = i18n::say(undisturbed.value());
    run.rewrites = test::walkTemplates(twin);
  }
  EXPECT_EQ(run.rewrites[test::kWalkNames[1]], rewrite);
  // The sync of R2's rewrite: counted in an undisturbed run with the same
  // syncs, the flip placed nowhere a reader would notice.
  const std::string temp = tempPathOf(install.templatePath(test::kWalkNames[1]));
  std::uint64_t at = 0;
  for (std::uint64_t n = 1; n <= 12 && at == 0; ++n) {
    test::Install probe;
    for (const auto& [name, bytes] : run.originals) probe.addTemplateBytes(name, bytes);
    Flipped noted;
    (void)runFlipped(n, FlipWhere::kMiddle, 1, applyFontmend, noted);
    if (!noted.notes.empty() && baseName(noted.path()) == baseName(temp)) at = n;
  }
  EXPECT_NE(at, 0u) << "no sync of R2's rewrite";
  // The probe installs went: selectedRoot is the test's installation again.
  setSelectedRoot(install.root());
  run.outcome = runFlipped(at, FlipWhere::kMiddle, times, applyFontmend, run.flipped);
  return run;
}

TEST(FlipWalk, ARewriteWhoseDirectoryDoesNotReadBackIsWrittenOnceMore) {
  const test::ThreadScope threads(1);
  test::Install install;
  const DirectoryFlip run = applyWithDirectoryFlipped(install, 1);
  SCOPED_TRACE("flipped: " + joinNames(run.flipped.notes));
  ASSERT_EQ(run.flipped.notes.size(), 1u);
  EXPECT_EQ(run.flipped.path(), tempPathOf(install.templatePath(test::kWalkNames[1])));
  ASSERT_TRUE(run.outcome) << codeOf(run.outcome.error().kind()) << ": " << i18n::say(run.outcome.error());
  EXPECT_EQ(i18n::say(run.outcome.value()), run.report);
  EXPECT_EQ(notAsExpected(install, run.rewrites), std::vector<std::string>{}) << "not the rewrites";
  EXPECT_EQ(test::lostFacts(install, run.originals, run.rewrites), std::vector<std::string>{});
  EXPECT_EQ(strayFiles(install), std::vector<std::string>{});
  EXPECT_FALSE(anyJournal(install));
  ASSERT_TRUE(restoreFontmend());
  EXPECT_EQ(notAsExpected(install, run.originals), std::vector<std::string>{}) << "not the originals";
}

TEST(FlipWalk, ARewriteWhoseDirectoryDoesNotReadBackTwiceIsNotProvenAndTheRunUndone) {
  const test::ThreadScope threads(1);
  test::Install install;
  const DirectoryFlip run = applyWithDirectoryFlipped(install, 2);
  SCOPED_TRACE("flipped: " + joinNames(run.flipped.notes));
  ASSERT_TRUE(run.flipped.twiceSameFile());
  const std::string temp = tempPathOf(install.templatePath(test::kWalkNames[1]));
  EXPECT_EQ(run.flipped.path(), temp);
  ASSERT_FALSE(run.outcome) << i18n::say(run.outcome.value());
  const Error& error = run.outcome.error();
  EXPECT_EQ(codeOf(error.kind()), "rewriteNotProven") << i18n::say(error);
  // The message names the template, the rewrite and why it is no rewrite.
  const std::string& message = i18n::say(error);
  EXPECT_NE(message.find(test::kWalkNames[1]), std::string::npos) << message;
  EXPECT_NE(message.find(nativePathText(temp)), std::string::npos) << message;
  const std::string unreadable = i18n::fill(i18n::tr(i18n::Key::proofUnreadable), {"zip"});
  EXPECT_NE(message.find(unreadable.substr(0, unreadable.find("zip"))), std::string::npos) << message;
  // R1 was swapped in before and is put back: the folder is as before.
  EXPECT_EQ(notAsExpected(install, run.originals), std::vector<std::string>{}) << "not the originals";
  EXPECT_EQ(test::lostFacts(install, run.originals, run.rewrites), std::vector<std::string>{});
  EXPECT_EQ(strayFiles(install), std::vector<std::string>{});
  EXPECT_FALSE(anyJournal(install));
  // And nothing stands in the way of the next runs.
  ASSERT_TRUE(applyFontmend());
  EXPECT_EQ(notAsExpected(install, run.rewrites), std::vector<std::string>{}) << "not the rewrites";
  ASSERT_TRUE(restoreFontmend());
  EXPECT_EQ(notAsExpected(install, run.originals), std::vector<std::string>{}) << "not the originals";
}

}  // namespace
}  // namespace fm::engine
