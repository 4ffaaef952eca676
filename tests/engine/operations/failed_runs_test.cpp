// Apply Fix runs that fail or are cut off, and what follows them: a failed
// run puts back what it rewrote before it reports; Restore and the next Apply
// Fix undo a run that was cut off, strictly, from its own copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/backup/backup_store.h"
#include "engine/backup/manifest.h"
#include "engine/backup/run_journal.h"
#include "engine/install/checks.h"
#include "engine/operations/operations.h"
#include "engine/rewrite/templates.h"
#include "i18n/catalogue.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/text.h"
#include "tests/support/install.h"
#include "tests/support/scopes.h"

namespace fm::engine {
namespace {

using test::cutOff;
using test::Install;
using test::readFile;
using test::TempDir;
using test::writeFile;
using Contents = std::map<std::string, std::string>;

std::string text(i18n::Key key) { return std::string(i18n::tr(key)); }

std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> out;
  if (Result<std::vector<DirEntry>> entries = listDir(folder)) {
    for (const DirEntry& e : entries.value()) out.push_back(e.name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

Contents templates(const Install& install) {
  Contents out;
  for (const std::string& name : names(templateFolder(install.root()))) out[name] = install.read(name);
  return out;
}

std::vector<std::string> backupFolders(const Install& install) {
  std::vector<std::string> out;
  for (const std::string& name : names(install.backupRoot()))
    out.push_back(joinPath(install.backupRoot(), name));
  return out;
}

TEST(FailedRuns, ApplyFixPutsBackWhatItRewroteBeforeItReports) {
  // Each failure comes at c.tpf, the third of four templates, after a.tpf
  // and b.tpf were swapped; the copy and the manifest are taken away as the
  // progress tells of a template, before one thread works on it.
  const test::ThreadScope oneThread(1);
  const struct {
    const char* name;
    std::function<void(Install&)> setUp;
    // Called before each template; index 3 is c.tpf, 4 the last one.
    std::function<void(Install&, const std::string& backup, std::size_t index)> atTemplate;
    std::string error;  // the failing step's own text (a prefix for the system's)
    std::vector<std::string> copies;
  } cases[] = {
      {"the rewrite fails",
       [](Install& i) { i.addTemplateBytes("c.tpf", test::unrewritableTemplate()); },
       nullptr,
       "Failed to patch c.tpf: zip: FileHeader.Extra too long",
       {"a.tpf", "b.tpf", "c.tpf"}},
      {"the copy fails (a folder where it goes)",
       nullptr,
       [](Install&, const std::string& backup, std::size_t index) {
         if (index == 3) {
           ASSERT_TRUE(makeDirs(joinPath(backup, "c.tpf")));
         }
       },
       "open ",
       {"a.tpf", "b.tpf", "c.tpf"}},
      {"the manifest cannot be written",
       nullptr,
       [](Install&, const std::string& backup, std::size_t index) {
         if (index == 4) {
           ASSERT_TRUE(makeDirs(joinPath(backup, "manifest.json")));
         }
       },
       "rename ",
       {"a.tpf", "b.tpf", "c.tpf", "d.tpf", "manifest.json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    for (const char* name : {"a.tpf", "b.tpf", "c.tpf", "d.tpf"}) install.addTemplate(name, 1);
    if (c.setUp) c.setUp(install);
    const Contents originals = templates(install);

    ApplyRecord record;
    const Result<Message> report = applyFontmend(
        [&](std::size_t index, std::size_t, std::string_view) {
          if (c.atTemplate) c.atTemplate(install, backupFolders(install)[0], index);
        },
        record);
    ASSERT_FALSE(report);
    EXPECT_EQ(i18n::say(report.error()).rfind(c.error, 0), 0u) << i18n::say(report.error());
    EXPECT_EQ(i18n::say(report.error()).find('\n'), std::string::npos) << "the failure's text alone";
    EXPECT_EQ(templates(install), originals);
    ASSERT_EQ(backupFolders(install).size(), 1u);
    const std::string backup = backupFolders(install)[0];
    EXPECT_EQ(names(backup), c.copies);
    for (const std::string& name : c.copies) {
      if (name != "manifest.json" && name != "c.tpf") {
        EXPECT_EQ(readFile(joinPath(backup, name)), originals.at(name));
      }
    }
    ASSERT_GE(record.templates.size(), 2u);
    for (const FixedTemplate& t : record.templates) EXPECT_TRUE(t.putBack) << t.name;

    // Nothing is left to restore, and the next run and Restore go as usual.
    const auto before = install.snapshot();
    EXPECT_EQ(codeOf(restoreFontmend().error().kind()), "restoreMismatch");
    EXPECT_EQ(install.snapshot(), before);
    install.addTemplate("c.tpf", 1);
    ASSERT_TRUE(applyFontmend());
    ASSERT_TRUE(restoreFontmend());
    Contents restored = originals;
    restored["c.tpf"] = install.read("c.tpf");
    EXPECT_EQ(templates(install), restored);
  }
}

TEST(FailedRuns, RestoreUndoesACutOffRunAndGoesOnToTheBackupBeforeIt) {
  const struct {
    const char* name;
    int completeRuns;  // finished Apply Fix runs before the one cut off
    std::vector<std::string> stillRewritten;
  } cases[] = {
      {"cut off after two of three swaps", 0, {"a.tpf", "b.tpf"}},
      {"cut off before any swap", 0, {}},
      {"cut off after a finished run", 1, {"a.tpf"}},
      {"cut off after two finished runs", 2, {"a.tpf", "c.tpf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    for (const char* name : {"a.tpf", "b.tpf", "c.tpf"})
      install.addTemplateBytes(name, test::stubbornTemplate(name));
    const Contents originals = templates(install);
    for (int run = 0; run <= c.completeRuns; ++run) ASSERT_TRUE(applyFontmend());
    std::vector<std::string> folders = backupFolders(install);
    const std::string cut = folders.back();
    cutOff(install, cut, c.stillRewritten);

    // backups and scan see the run that did not finish.
    const std::vector<UnfinishedRun> unfinished = unfinishedRuns(install.root());
    ASSERT_EQ(unfinished.size(), 1u);
    EXPECT_EQ(unfinished[0].folder, cut);
    EXPECT_EQ(unfinished[0].stillRewritten, c.stillRewritten.size());

    RestoreRecord record;
    const Result<Message> report = restoreFontmend(nullptr, record);
    if (c.completeRuns == 0 && c.stillRewritten.empty()) {
      // Nothing of that run was in place: nothing to restore.
      ASSERT_FALSE(report);
      EXPECT_EQ(codeOf(report.error().kind()), "restoreMismatch");
    } else {
      ASSERT_TRUE(report) << i18n::say(report.error());
      const std::string used = c.completeRuns == 0 ? cut : folders.front();
      EXPECT_EQ(record.backupFolder, used);
      EXPECT_EQ(i18n::say(report.value()), i18n::fill(text(i18n::Key::restoreDone), {nativePathText(used)}));
      std::vector<std::string> passed{cut};
      for (int run = c.completeRuns - 1; run > 0; --run)
        passed.push_back(folders[static_cast<std::size_t>(run)]);
      if (c.completeRuns == 0) passed.clear();
      EXPECT_EQ(record.passedThrough, passed);
    }
    EXPECT_EQ(templates(install), originals);
    EXPECT_FALSE(fileInfo(joinPath(cut, "apply.journal")));
    EXPECT_TRUE(unfinishedRuns(install.root()).empty());
    for (const auto& [name, bytes] : originals)
      EXPECT_FALSE(fileInfo(install.templatePath(name) + ".halvoran_tmp"));
    const auto before = install.snapshot();
    EXPECT_EQ(codeOf(restoreFontmend().error().kind()), "restoreMismatch");
    EXPECT_EQ(install.snapshot(), before);
  }
}

// A run cut off after swapping a.tpf and b.tpf of three, whose journal
// (every line noted before the renames) is then damaged: whatever is left of
// it, the copies tie the templates to the run by content, so Restore and
// Apply Fix put both originals back; a journal is never taken as "nothing
// was swapped".
TEST(FailedRuns, ADamagedJournalIsNeverTakenAtItsWord) {
  std::vector<JournalLine> lines;
  const auto journalText = [&] {
    std::string out;
    for (const JournalLine& line : lines) out += journalLine(line);
    return out;
  };
  // The byte at field f (0 name, 1 original, 2 rewrite, 3 checksum) of line l
  // flipped.
  const auto flip = [&](std::size_t l, std::size_t f) {
    return [&, l, f](std::string text) {
      std::size_t at = 0;
      for (std::size_t i = 0; i < l; ++i) at = text.find('\n', at) + 1;
      for (std::size_t i = 0; i < f; ++i) at = text.find('\t', at) + 1;
      text[at + 1] = static_cast<char>(text[at + 1] ^ 0x01);
      return text;
    };
  };
  const auto cutAt = [&](std::size_t l, std::size_t extra) {
    return [&, l, extra](std::string text) {
      std::size_t at = 0;
      for (std::size_t i = 0; i < l; ++i) at = text.find('\n', at) + 1;
      return text.substr(0, at + extra);
    };
  };
  const struct {
    std::string name;
    std::function<std::string(std::string)> damage;
  } cases[] = {
      {"emptied", [](std::string) { return std::string(); }},
      {"cut after the first record", cutAt(1, 0)},
      {"cut after the second record", cutAt(2, 0)},
      {"cut inside the first record", cutAt(0, 70)},
      {"cut inside the second record", cutAt(1, 30)},
      {"cut inside the third record", cutAt(2, 100)},
      {"a byte of b's name flipped", flip(1, 0)},
      {"a byte of b's original digest flipped", flip(1, 1)},
      {"a byte of b's rewrite digest flipped", flip(1, 2)},
      {"a byte of b's checksum flipped", flip(1, 3)},
      {"b's checksum that of another line",
       [&](std::string text) {
         const std::string a = journalLine(lines[0]), b = journalLine(lines[1]);
         const std::string wrong = b.substr(0, b.rfind('\t') + 1) + a.substr(a.rfind('\t') + 1);
         return text.replace(text.find(b), b.size(), wrong);
       }},
      {"zeros where the disk lost its blocks",
       [](std::string text) { return std::string(text.size(), '\0'); }},
  };
  for (const auto& c : cases) {
    for (const bool apply : {false, true}) {
      SCOPED_TRACE(c.name + (apply ? ": Apply Fix" : ": Restore"));
      Install install;
      for (const char* name : {"a.tpf", "b.tpf", "c.tpf"}) install.addTemplate(name, 1);
      const Contents originals = templates(install);
      ASSERT_TRUE(applyFontmend());
      const std::string cut = backupFolders(install)[0];
      const std::optional<PatchManifest> manifest = readManifest(cut);
      ASSERT_TRUE(manifest);
      ASSERT_TRUE(removePath(joinPath(cut, "manifest.json")));
      lines.clear();
      for (const auto& [name, hash] : manifest->Templates)
        lines.push_back({name, hash.Original, hash.Patched});
      writeFile(install.templatePath("c.tpf"), originals.at("c.tpf"));  // its rename never happened
      const std::string journal = joinPath(cut, "apply.journal");
      writeFile(journal, c.damage(journalText()));
      ASSERT_EQ(unfinishedRuns(install.root()).size(), 1u);
      EXPECT_EQ(unfinishedRuns(install.root())[0].stillRewritten, 2u);

      const Result<Message> report = apply ? applyFontmend() : restoreFontmend();
      ASSERT_TRUE(report) << i18n::say(report.error());
      EXPECT_EQ(i18n::say(report.value()).find(text(i18n::Key::undoLeftAlone).substr(0, 12)),
                std::string::npos)
          << i18n::say(report.value());
      EXPECT_FALSE(fileInfo(journal));
      EXPECT_TRUE(unfinishedRuns(install.root()).empty());
      if (apply) {
        // The new backup holds the originals, not the cut-off run's rewrites.
        EXPECT_EQ(i18n::say(report.value()), i18n::fill(text(i18n::Key::fixDone), {3}));
        const std::string made = backupFolders(install).back();
        ASSERT_NE(made, cut);
        for (const auto& [name, bytes] : originals) EXPECT_EQ(readFile(joinPath(made, name)), bytes) << name;
        ASSERT_TRUE(restoreFontmend());
      } else {
        EXPECT_EQ(i18n::say(report.value()), i18n::fill(text(i18n::Key::restoreDone), {nativePathText(cut)}));
      }
      EXPECT_EQ(templates(install), originals);
    }
  }
}

// Where the journal is damaged and a copy cannot be rewritten (damaged
// since), whether its template holds the run's rewrite cannot be told:
// Apply Fix and Restore stop, naming the copy, and change nothing. A copy
// that is the first bytes of its template (the run was cut off while it
// copied it) tells that the template is the original; and with the journal
// whole, the journal tells.
TEST(FailedRuns, WhatTheCopiesCannotTellStopsTheOperations) {
  const struct {
    const char* name;
    bool journalWhole;
    bool cutShort;  // the copy is the first bytes of its template
    bool stops;
  } cases[] = {
      {"a damaged copy, the journal emptied", false, false, true},
      {"a copy cut short, the journal emptied", false, true, false},
      {"a damaged copy, the journal whole", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    for (const char* name : {"a.tpf", "b.tpf"}) install.addTemplate(name, 1);
    const Contents originals = templates(install);
    ASSERT_TRUE(applyFontmend());
    const std::string cut = backupFolders(install)[0];
    // a.tpf holds the rewrite; b.tpf was never swapped.
    cutOff(install, cut, {"a.tpf"});
    ASSERT_TRUE(removePath(install.templatePath("b.tpf") + ".halvoran_tmp"));
    const std::string copy = joinPath(cut, c.cutShort ? "b.tpf" : "a.tpf");
    writeFile(copy, c.cutShort ? originals.at("b.tpf").substr(0, 40) : "PK damaged");
    if (!c.journalWhole) writeFile(joinPath(cut, "apply.journal"), "");
    const auto before = install.snapshot();
    for (const bool apply : {false, true}) {
      const Result<Message> report = apply ? applyFontmend() : restoreFontmend();
      if (!c.stops) {
        // With the journal whole, a.tpf is left as it is (named), as ever.
        ASSERT_TRUE(report || codeOf(report.error().kind()) != "undoPending") << i18n::say(report.error());
        if (!apply) {
          // a.tpf's rewrite undone, b.tpf never swapped: the originals.
          EXPECT_TRUE(unfinishedRuns(install.root()).empty());
          if (c.cutShort) {
            EXPECT_EQ(templates(install), originals);
          }
        }
        continue;
      }
      ASSERT_FALSE(report);
      EXPECT_EQ(codeOf(report.error().kind()), "undoPending");
      EXPECT_NE(i18n::say(report.error()).find(nativePathText(copy)), std::string::npos)
          << i18n::say(report.error());
      EXPECT_NE(i18n::say(report.error()).find("a.tpf holds"), std::string::npos)
          << i18n::say(report.error());
      EXPECT_EQ(install.snapshot(), before);
    }
    if (c.stops) {
      // Once a person has moved the copy away, the run is settled.
      ASSERT_TRUE(removePath(copy));
      EXPECT_TRUE(applyFontmend());
    }
  }
}

// The undo puts back only what holds exactly the rewrite the journal names,
// from a copy that is the original. What cannot hold a template (a folder in
// its place) or cannot be put back (a copy gone, damaged or a folder) is left
// as it is and named, and the run is settled; a journal that cannot be read
// is rebuilt from the run's copies.
TEST(FailedRuns, TheUndoIsStrict) {
  const test::QuickClockScope clock;
  enum Disturbance {
    kEdited,
    kFolderForTemplate,
    kFolderForCopy,
    kCopyGone,
    kDamagedCopy,
    kFolderForJournal,
    kZeroedJournal
  };
  const struct {
    const char* name;
    Disturbance disturbance;
    bool apply;  // the operation that meets it
  } cases[] = {
      {"a template edited since: Restore", kEdited, false},
      {"a template edited since: Apply Fix", kEdited, true},
      {"a folder in a template's place: Restore", kFolderForTemplate, false},
      {"a folder in a copy's place: Restore", kFolderForCopy, false},
      {"a folder in a copy's place: Apply Fix", kFolderForCopy, true},
      {"a copy gone (quarantined): Restore", kCopyGone, false},
      {"a copy gone (quarantined): Apply Fix", kCopyGone, true},
      {"a damaged copy: Apply Fix", kDamagedCopy, true},
      {"a folder in the journal's place: Restore", kFolderForJournal, false},
      {"a folder in the journal's place: Apply Fix", kFolderForJournal, true},
      {"a journal the disk left as zeros: Restore", kZeroedJournal, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    for (const char* name : {"a.tpf", "b.tpf"}) install.addTemplate(name, 1);
    const Contents originals = templates(install);
    ASSERT_TRUE(applyFontmend());
    const Contents rewrites = templates(install);
    const std::string cut = backupFolders(install)[0];
    cutOff(install, cut, {"a.tpf", "b.tpf"});
    const std::string b = install.templatePath("b.tpf");
    const std::string bCopy = joinPath(cut, "b.tpf");
    const std::string journal = joinPath(cut, "apply.journal");
    switch (c.disturbance) {
      case kEdited:
        install.addTemplate("b.tpf", 3);
        break;
      case kFolderForTemplate:
        ASSERT_TRUE(removePath(b));
        ASSERT_TRUE(makeDirs(joinPath(b, "inner")));
        break;
      case kFolderForCopy:
        ASSERT_TRUE(removePath(bCopy));
        ASSERT_TRUE(makeDirs(joinPath(bCopy, "inner")));
        break;
      case kCopyGone:
        ASSERT_TRUE(removePath(bCopy));
        break;
      case kDamagedCopy:
        writeFile(bCopy, "not the original");
        break;
      case kFolderForJournal:
        ASSERT_TRUE(removePath(journal));
        ASSERT_TRUE(makeDirs(journal));
        break;
      case kZeroedJournal:
        writeFile(journal, std::string(readFile(journal).size(), '\0'));
        break;
    }
    const std::string bNow = c.disturbance == kFolderForTemplate ? "" : install.read("b.tpf");
    const auto run = [&] { return c.apply ? applyFontmend() : restoreFontmend(); };
    const Result<Message> first = run();
    EXPECT_TRUE(unfinishedRuns(install.root()).empty()) << "the run is settled";
    EXPECT_FALSE(fileInfo(install.templatePath("a.tpf") + ".halvoran_tmp"));
    if (c.disturbance == kFolderForJournal || c.disturbance == kZeroedJournal) {
      // Its lines are those of the copies: both templates are put back.
      ASSERT_TRUE(first) << i18n::say(first.error());
      EXPECT_EQ(i18n::say(first.value()).find(text(i18n::Key::undoLeftAlone).substr(0, 12)),
                std::string::npos);
      if (!c.apply) {
        EXPECT_EQ(templates(install), originals);
      }
      EXPECT_EQ(names(cut), (std::vector<std::string>{"a.tpf", "b.tpf"})) << "nothing of the rebuild is left";
      continue;
    }
    // a.tpf is put back; Apply Fix then backs up that original.
    EXPECT_EQ(
        c.apply && first ? readFile(joinPath(backupFolders(install).back(), "a.tpf")) : install.read("a.tpf"),
        originals.at("a.tpf"));
    const std::string note = i18n::fill(text(i18n::Key::undoLeftAlone), {"b.tpf"});
    if (c.disturbance == kFolderForTemplate) {
      // Nothing to put back over; the folder stays, the copy too.
      ASSERT_TRUE(first) << i18n::say(first.error());
      EXPECT_TRUE(fileInfo(b).value().isDir);
      EXPECT_EQ(readFile(bCopy), originals.at("b.tpf"));
    } else if (c.disturbance != kEdited) {
      // No copy to put back: b.tpf keeps its whole rewrite.
      EXPECT_EQ(c.apply ? readFile(joinPath(backupFolders(install).back(), "b.tpf")) : install.read("b.tpf"),
                bNow);
      EXPECT_EQ(bNow, rewrites.at("b.tpf"));
    }
    ASSERT_TRUE(first) << i18n::say(first.error());
    EXPECT_TRUE(endsWith(i18n::say(first.value()), "\r\n\r\n" + note)) << i18n::say(first.value());
    EXPECT_FALSE(fileInfo(journal));
    // The next runs go on as usual.
    if (c.disturbance != kFolderForTemplate) {
      const Result<Message> next = c.apply ? restoreFontmend() : applyFontmend();
      EXPECT_TRUE(next) << i18n::say(next.error());
    }
  }
}

// What users do between runs, after a run that was cut off: each sequence is
// checked after every step. Every template is its original or a whole
// rewrite, no original is lost that the user did not take away, no swap file
// is left, and an outcome that says the originals are back is true of every
// template. No state stops the next Apply Fix or Restore for good.
// The templates' digests (short), by name: what a failing comparison shows.
std::string digestOf(const std::string& bytes) {
  TempDir dir;
  writeFile(dir / "f", bytes);
  return fileHash(dir / "f").value().substr(0, 12);
}

Contents digests(const Install& install) {
  Contents out;
  for (const std::string& name : names(templateFolder(install.root()))) {
    if (endsWith(name, ".tpf")) out[name] = fileHash(install.templatePath(name)).value().substr(0, 12);
  }
  return out;
}

TEST(FailedRuns, NoFolderStateStopsLaterRuns) {
  const test::QuickClockScope clock;
  // The templates a, b, c and d keep references the rewrite leaves alone, so
  // that every Apply Fix rewrites them again.
  struct World {
    Install& install;
    Contents originals;               // before the first run
    std::vector<std::string> lost;    // names whose only original the user took away
    std::vector<std::string> edited;  // names the user changed
    Contents finished;                // digests after the finished run
  };
  using Act = std::function<void(World&)>;
  const auto apply = [](World& w) {
    ASSERT_TRUE(applyFontmend());
    w.finished = digests(w.install);
  };
  // The newest backup folder becomes a run cut off before its fourth swap
  // (the first three templates hold its rewrite).
  const auto cutBeforeFourthSwap = [](World& w) {
    ASSERT_TRUE(applyFontmend());
    cutOff(w.install, backupFolders(w.install).back(), {"a.tpf", "b.tpf", "c.tpf"});
  };
  const auto cutRun = [&](World& w) { return backupFolders(w.install).back(); };
  const struct {
    const char* name;
    std::vector<Act> before;                  // the runs and the user's changes
    const char* restoreKey;                   // the first Restore's outcome
    std::vector<std::string> stillRewritten;  // templates that keep a rewrite after it
  } cases[] = {
      {"a cut-off run's copy deleted (quarantined)",
       {cutBeforeFourthSwap,
        [&](World& w) {
          ASSERT_TRUE(removePath(joinPath(cutRun(w), "b.tpf")));
          w.lost.push_back("b.tpf");
        }},
       "restoreDone",
       {"b.tpf"}},
      {"a cut-off run's copy replaced by a folder",
       {cutBeforeFourthSwap,
        [&](World& w) {
          const std::string copy = joinPath(cutRun(w), "b.tpf");
          ASSERT_TRUE(removePath(copy));
          ASSERT_TRUE(makeDirs(copy));
          w.lost.push_back("b.tpf");
        }},
       "restoreDone",
       {"b.tpf"}},
      {"a cut-off run's journal that cannot be read",
       {cutBeforeFourthSwap,
        [&](World& w) {
          const std::string journal = joinPath(cutRun(w), "apply.journal");
          ASSERT_TRUE(removePath(journal));
          ASSERT_TRUE(makeDirs(journal));
        }},
       "restoreDone",
       {}},
      {"a finished run, a cut-off run, a template edited",
       {apply, cutBeforeFourthSwap,
        [](World& w) {
          w.install.addTemplateBytes("c.tpf", test::stubbornTemplate("new c"));
          w.edited.push_back("c.tpf");
        }},
       "restoreNotBack",
       {"a.tpf", "b.tpf", "d.tpf"}},
      {"a finished run, a cut-off run, a template deleted",
       {apply, cutBeforeFourthSwap,
        [](World& w) {
          ASSERT_TRUE(removePath(w.install.templatePath("c.tpf")));
          w.lost.push_back("c.tpf");
        }},
       "restoreNotBack",
       {"a.tpf", "b.tpf", "d.tpf"}},
      {"a template deleted between a finished and a cut-off run",
       {apply,
        [](World& w) {
          ASSERT_TRUE(removePath(w.install.templatePath("d.tpf")));
          w.lost.push_back("d.tpf");
        },
        cutBeforeFourthSwap},
       "restoreNotBack",
       {"a.tpf", "b.tpf", "c.tpf"}},
      {"a template added between a finished and a cut-off run",
       {apply, [](World& w) { w.install.addTemplateBytes("b2.tpf", test::stubbornTemplate("b2")); },
        cutBeforeFourthSwap},
       "restoreDone",
       {}},
  };
  for (unsigned threads : {1u, 2u}) {
    const test::ThreadScope scope(threads);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      Install install;
      for (const char* name : {"a.tpf", "b.tpf", "c.tpf", "d.tpf"}) {
        install.addTemplateBytes(name, test::stubbornTemplate(name));
      }
      World world{install, templates(install), {}, {}, {}};
      // Whole files only: each template is an archive that reads as one, and
      // every original the user kept is in place or in a backup folder.
      const auto check = [&](const std::string& step) {
        SCOPED_TRACE("after " + step);
        for (const std::string& name : names(templateFolder(install.root()))) {
          EXPECT_EQ(name.find(".halvoran_"), std::string::npos) << name;
          EXPECT_TRUE(countProblemFonts(install.templatePath(name))) << name;
        }
        for (const auto& [name, original] : world.originals) {
          if (std::find(world.lost.begin(), world.lost.end(), name) != world.lost.end()) continue;
          bool kept = fileInfo(install.templatePath(name)) && install.read(name) == original;
          for (const std::string& folder : backupFolders(install)) {
            for (const std::string& file : names(folder)) {
              EXPECT_EQ(file.find(".halvoran_"), std::string::npos) << file;
            }
            const std::string copy = joinPath(folder, name);
            kept = kept || (fileInfo(copy) && !fileInfo(copy).value().isDir && readFile(copy) == original);
          }
          EXPECT_TRUE(kept) << name << " is lost";
        }
      };
      for (const Act& act : c.before) act(world);
      const auto userKept = [&](const std::string& name) {
        return std::find(world.lost.begin(), world.lost.end(), name) == world.lost.end() &&
               std::find(world.edited.begin(), world.edited.end(), name) == world.edited.end();
      };
      // The templates as Restore should leave them: the originals, but for
      // those that keep a rewrite (the finished run's, if there was one) and
      // the user's own changes.
      Contents expected = digests(install);
      for (auto& [name, digest] : expected) {
        const bool kept =
            std::find(c.stillRewritten.begin(), c.stillRewritten.end(), name) != c.stillRewritten.end();
        if (kept && world.finished.count(name) != 0) {
          digest = world.finished.at(name);
        } else if (!kept && world.originals.count(name) != 0 && userKept(name)) {
          digest = digestOf(world.originals.at(name));
        }
      }

      RestoreRecord record;
      const Result<Message> restored = restoreFontmend(nullptr, record);
      check("Restore");
      EXPECT_EQ(record.outcome, c.restoreKey)
          << (restored ? i18n::say(restored.value()) : i18n::say(restored.error()));
      EXPECT_TRUE(unfinishedRuns(install.root()).empty());
      EXPECT_EQ(digests(install), expected);
      if (restored) {
        // "Restored" is true of every template but those named as kept.
        for (const std::string& name : c.stillRewritten) {
          EXPECT_NE(i18n::say(restored.value()).find(name), std::string::npos) << i18n::say(restored.value());
        }
      } else if (record.outcome == "restoreNotBack") {
        // It names the templates that keep a rewrite, and the run undone.
        const std::string message = i18n::say(restored.error());
        for (const std::string& name : c.stillRewritten) {
          EXPECT_NE(message.find(name), std::string::npos) << message;
        }
        EXPECT_NE(message.find(nativePathText(record.backupFolder)), std::string::npos) << message;
        // A second Restore has nothing left to undo: the usual refusal.
        const auto before = install.snapshot();
        EXPECT_EQ(codeOf(restoreFontmend().error().kind()), "restoreMismatch");
        EXPECT_EQ(install.snapshot(), before);
      }
      // Apply Fix and Restore go on: after the next pair every template the
      // user left alone holds its original again (the chain reaches back
      // through the finished run).
      const Result<Message> applied = applyFontmend();
      check("Apply Fix");
      ASSERT_TRUE(applied) << i18n::say(applied.error());
      const Result<Message> again = restoreFontmend();
      check("the second Restore");
      ASSERT_TRUE(again) << i18n::say(again.error());
      for (const auto& [name, original] : world.originals) {
        if (userKept(name)) {
          EXPECT_EQ(digests(install)[name], digestOf(original)) << name;
        }
      }
    }
  }
}

// The folders' names come from the local clock; when it went back between
// two runs (the end of daylight saving time, a corrected clock), the newer
// run's folder sorts first. Restore finds the chain by the digests.
TEST(FailedRuns, TheChainDoesNotDependOnTheFoldersNames) {
  Install install;
  for (const char* name : {"a.tpf", "b.tpf"}) install.addTemplateBytes(name, test::stubbornTemplate(name));
  const Contents originals = templates(install);
  ASSERT_TRUE(applyFontmend());
  ASSERT_TRUE(applyFontmend());
  const std::vector<std::string> folders = backupFolders(install);
  ASSERT_EQ(folders.size(), 2u);
  // The first run's folder gets a later name than the second's.
  const std::string prefix = baseName(folders[0]).substr(0, 17);
  const std::string first = joinPath(install.backupRoot(), prefix + "20261101_013000");
  const std::string second = joinPath(install.backupRoot(), prefix + "20261101_011000");
  ASSERT_TRUE(renameReplace(folders[0], first));
  ASSERT_TRUE(renameReplace(folders[1], second));

  RestoreRecord record;
  const Result<Message> report = restoreFontmend(nullptr, record);
  ASSERT_TRUE(report) << i18n::say(report.error());
  EXPECT_EQ(templates(install), originals);
  EXPECT_EQ(record.backupFolder, first);
  EXPECT_EQ(record.passedThrough, std::vector<std::string>{second});
  EXPECT_EQ(codeOf(restoreFontmend().error().kind()), "restoreMismatch");
}

}  // namespace
}  // namespace fm::engine
