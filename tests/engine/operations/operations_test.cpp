/*
 * Runs Apply Fix and Restore end to end on throwaway installations and checks their words, their
 * records and the bytes left on disk. A test builds an Install, which the operations then act on
 * without being told its path, fills its template folder, and calls applyFontmend or
 * restoreFontmend. Apply Fix leaves a backup folder with copies and a manifest of digests, and
 * Restore later judges the templates against that manifest, so many tests run the two in that
 * order or forge the state between them. Refused runs are mostly proved by comparing snapshots
 * taken before and after.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "engine/backup/backup_store.h"
#include "engine/backup/backup_verdict.h"
#include "engine/install/checks.h"
#include "engine/operations/apply_preflight.h"
#include "engine/operations/operations.h"
#include "engine/rewrite/template_swap.h"
#include "engine/rewrite/templates.h"
#include "fontmend/version.h"
#include "i18n/catalogue.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/sha256.h"
#include "tests/support/install.h"
#include "tests/support/zip_builder.h"
#include "words/outcome_text.h"

namespace fm::engine {
namespace {

using test::Install;
using test::readFile;
using test::unrewritableTemplate;
using test::writeFile;

// Gives the catalogue's words in the default language with their placeholders still open; an
// expected text that carries values goes through i18n::fill afterwards.
std::string text(i18n::Key key) { return std::string(i18n::tr(key)); }

// Lists the entries of whatever folder it is given, so tests also use it on a single backup and on
// the template folder. A folder that cannot be listed gives an empty list, so callers that take
// element [0] need a run that made a backup. Sorting puts backups of the same core files in order
// of time, since their names share the fingerprint part and differ in the stamp after it.
std::vector<std::string> backupFolders(const std::string& searchRoot) {
  std::vector<std::string> names;
  if (Result<std::vector<DirEntry>> entries = listDir(searchRoot)) {
    for (const DirEntry& e : entries.value()) names.push_back(e.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Takes the names from templateFiles, the engine's own view of the folder, and does not sort them,
// so a comparison with this list also fixes the order in which the engine sees the templates.
std::vector<std::string> templateFolderNames(const Install& install) {
  std::vector<std::string> names;
  for (const std::string& path : templateFiles(install.root())) names.push_back(baseName(path));
  return names;
}

// ---- Apply Fix ----

TEST(Apply, NoCalibriMeansNoNeedAndNothingWritten) {
  Install install;
  install.addTemplate("a.tpf", 0);
  install.addTemplate("b.tpf", 0);
  const auto before = install.snapshot();
  // The second run shows that the first left nothing behind that changes the answer. An equal
  // snapshot also rules out an empty backup folder.
  for (int run = 0; run < 2; ++run) {
    Result<Message> report = applyFontmend();
    ASSERT_TRUE(report) << i18n::say(report.error());
    EXPECT_EQ(i18n::say(report.value()), text(i18n::Key::noNeed));
    EXPECT_EQ(install.snapshot(), before);
  }
}

TEST(Apply, OneTemplateOfFiveWithCalibri) {
  Install install;
  std::map<std::string, std::string> originals;
  for (const char* name : {"R1.tpf", "R2.tpf", "R3.tpf", "R4.tpf", "R5.tpf"}) {
    // R3.tpf alone gets references, four of them, which is the 4 expected in the report below. The
    // other four templates are still announced, copied and listed in the manifest.
    install.addTemplate(name, std::string(name) == "R3.tpf" ? 4 : 0);
    originals[name] = install.read(name);
  }
  // Packs each progress call into one number, index times ten plus total: 15 is the first of five
  // and 55 the last. The expected list therefore demands an index that counts from 1, the right
  // total, one call per template and calls in order.
  std::vector<std::size_t> seen;
  Result<Message> report =
      applyFontmend([&](std::size_t i, std::size_t n, std::string_view) { seen.push_back(i * 10 + n); });
  ASSERT_TRUE(report) << i18n::say(report.error());
  EXPECT_EQ(i18n::say(report.value()), i18n::fill(text(i18n::Key::fixDone), {4}));
  EXPECT_EQ(seen, (std::vector<std::size_t>{15, 25, 35, 45, 55}));

  const std::vector<std::string> folders = backupFolders(install.backupRoot());
  ASSERT_EQ(folders.size(), 1u);
  const std::string fingerprint = coreFingerprint(install.root()).value();
  // A backup folder's name starts with the first 16 characters of the fingerprint and an
  // underscore, 17 characters together; the time stamp follows. The full fingerprint is in the
  // manifest, checked below.
  EXPECT_EQ(folders[0].substr(0, 17), fingerprint.substr(0, 16) + "_");
  const std::string backup = joinPath(install.backupRoot(), folders[0]);
  const std::optional<PatchManifest> manifest = readManifest(backup);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->ToolVersion, kVersion);
  EXPECT_EQ(manifest->CoreFingerprint, fingerprint);
  // The manifest covers the four templates without references too. Original must match the copy in
  // the backup and Patched the file now in the template folder, because Restore later recognises
  // its own rewrite by that second digest.
  ASSERT_EQ(manifest->Templates.size(), 5u);
  for (const auto& [name, original] : originals) {
    EXPECT_EQ(readFile(joinPath(backup, name)), original) << name;
    EXPECT_EQ(manifest->Templates.at(name).Original, fileHash(joinPath(backup, name)).value());
    EXPECT_EQ(manifest->Templates.at(name).Patched, fileHash(install.templatePath(name)).value());
  }
  EXPECT_EQ(countProblemFonts(install.templatePath("R3.tpf")).value(), 0);
  // Nothing but the templates is left in the template folder.
  Result<std::vector<DirEntry>> left = listDir(joinPath(install.root(), "files", "template"));
  ASSERT_TRUE(left);
  EXPECT_EQ(left.value().size(), 5u);
}

TEST(Apply, TheRecordSaysWhatTheRunDid) {
  Install install;
  install.addTemplate("b.tpf", 3);
  install.addTemplate("a.tpf", 2);
  install.addTemplate("c.tpf", 0);
  const std::string fingerprint = coreFingerprint(install.root()).value();
  ApplyRecord record;
  record.templates.push_back({"stale", "", "", 9});  // a record is filled from scratch
  ASSERT_TRUE(applyFontmend(nullptr, record));
  EXPECT_EQ(record.outcome, "fixDone");
  EXPECT_EQ(record.coreFingerprint, fingerprint);
  const std::vector<std::string> folders = backupFolders(install.backupRoot());
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(record.backupFolder, joinPath(install.backupRoot(), folders[0]));
  const PatchManifest manifest = readManifest(record.backupFolder).value();
  ASSERT_EQ(record.templates.size(), 3u);
  // Counts in the order of the names a, b, c, although b.tpf was added first: the record follows
  // the sorted order in which the run handles the templates. c.tpf has nothing to replace and is
  // listed with 0.
  const std::int64_t handled[] = {2, 3, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    const FixedTemplate& t = record.templates[i];
    EXPECT_EQ(t.name, std::string(1, static_cast<char>('a' + i)) + ".tpf");
    EXPECT_EQ(t.original, manifest.Templates.at(t.name).Original) << t.name;
    EXPECT_EQ(t.patched, manifest.Templates.at(t.name).Patched) << t.name;
    EXPECT_EQ(t.patched, fileHash(install.templatePath(t.name)).value()) << t.name;
    EXPECT_EQ(t.handled, handled[i]) << t.name;
  }

  // Nothing left to fix: the fingerprint, and no backup folder.
  ASSERT_TRUE(applyFontmend(nullptr, record));
  // The same record object went in again, so the empty folder and the empty list also prove that
  // the values of the first run were cleared and not merely left unset.
  EXPECT_EQ(record.outcome, "noNeed");
  EXPECT_EQ(record.coreFingerprint, fingerprint);
  EXPECT_TRUE(record.backupFolder.empty());
  EXPECT_TRUE(record.templates.empty());

  RestoreRecord restored;
  ASSERT_TRUE(restoreFontmend(nullptr, restored));
  EXPECT_EQ(restored.outcome, "restoreDone");
  EXPECT_EQ(restored.coreFingerprint, fingerprint);
  EXPECT_EQ(restored.backupFolder, joinPath(install.backupRoot(), folders[0]));
  // c.tpf, which had no reference, is in the backup as well, so Restore reports three templates
  // and not two.
  ASSERT_EQ(restored.templates.size(), 3u);
  for (const RestoredTemplate& t : restored.templates) EXPECT_TRUE(t.restored) << t.name;
  EXPECT_EQ(restored.templates[0].name, "a.tpf");
}

// Every kind of failure, with the catalogue key it carries (none for an
// error of the system) and what the record holds of the run up to it.
TEST(Operations, FailuresCarryTheirKeyAndTheRecordUpToThem) {
  // An ASSERT inside these lambdas leaves the lambda alone: a failed set-up marks the test as
  // failed, but the loop below still goes on with that case.
  const auto noLisExe = [](Install& i) { ASSERT_TRUE(removePath(joinPath(i.root(), "LIS.exe"))); };
  const auto noTemplateFolder = [](Install& i) {
    ASSERT_TRUE(removePath(joinPath(i.root(), "files", "template")));
  };
  const auto oneTemplate = [](Install& i) { i.addTemplate("a.tpf", 1); };
  // An entry with a method the rewrite cannot write, after a good template.
  const auto unwritable = [](Install& i) {
    i.addTemplate("a.tpf", 1);
    // The name matters: b.tpf is handled after a.tpf, so the run has already rewritten one
    // template when it fails, and the record has something to show.
    i.addTemplateBytes("b.tpf", unrewritableTemplate());
  };
  // b.tpf's copy cannot be written: a folder stands where it goes first.
  // a.tpf is put back, b.tpf not.
  const auto unwritableCopy = [](Install& i) {
    // The folder is put in the way after the successful Apply Fix, so that Restore is the run that
    // meets it. Writing the file x below the name b.tpf.halvoran_tmp is what turns that name into
    // a folder.
    i.addTemplate("a.tpf", 1);
    i.addTemplate("b.tpf", 1);
    ASSERT_TRUE(applyFontmend());
    writeFile(joinPath(i.templatePath("b.tpf.halvoran_tmp"), "x"), "");
  };
  // The two flags tell how far a run got. With a missing LIS.exe or template folder the record
  // holds neither value; with no templates or an unreadable one it holds the fingerprint; with a
  // failed rewrite it holds the backup folder as well. A refusal moved to an earlier or later
  // point in the run shows up here.
  const struct {
    const char* name;
    bool apply;
    std::function<void(Install&)> setUp;
    const char* key;
    bool fingerprint;
    bool backupFolder;
    std::vector<std::pair<std::string, bool>> templates;  // name, put back (Restore) or done (Apply)
  } cases[] = {
      {"apply: no LIS.exe", true, noLisExe, "badroot", false, false, {}},
      {"apply: no template folder", true, noTemplateFolder, "badtemplate", false, false, {}},
      {"apply: no templates", true, [](Install&) {}, "noTemplate", true, false, {}},
      {"apply: a template that cannot be read",
       true,
       [](Install& i) { i.addTemplateBytes("a.tpf", "not an archive"); },
       "readFail",
       true,
       false,
       {}},
      {"apply: a template that cannot be rewritten",
       true,
       unwritable,
       "fixFail",
       true,
       true,
       {{"a.tpf", true}}},
      {"apply: the backup folder cannot be made",
       true,
       [](Install& i) {
         // A plain file takes the name of the folder that backups go under, so creating the folder
         // fails with an error of the system, which carries the general key "error".
         i.addTemplate("a.tpf", 1);
         writeFile(joinPath(i.root(), "Halvoran_LIS_Tools"), "a file");
       },
       "error",
       true,
       false,
       {}},
      {"restore: no LIS.exe", false, noLisExe, "badroot", false, false, {}},
      {"restore: no template folder", false, noTemplateFolder, "badtemplate", false, false, {}},
      {"restore: no backup fits", false, oneTemplate, "restoreMismatch", true, false, {}},
      {"restore: a copy fails",
       false,
       unwritableCopy,
       "error",
       true,
       true,
       {{"a.tpf", true}, {"b.tpf", false}}},
  };
  for (const auto& c : cases) {
    Install install;
    c.setUp(install);
    std::string key, fingerprint, backupFolder;
    std::vector<std::pair<std::string, bool>> templates;
    if (c.apply) {
      ApplyRecord record;
      const Result<Message> report = applyFontmend(nullptr, record);
      ASSERT_FALSE(report) << c.name;
      key = codeOf(report.error().kind());
      EXPECT_EQ(record.outcome, key) << c.name;
      fingerprint = record.coreFingerprint, backupFolder = record.backupFolder;
      // For Apply Fix the flag is a fixed true, so the comparison covers the names and their order
      // only. In the fixFail case a.tpf is listed although the run has put it back; the putBack
      // field is checked in TheThirdOfFiveFailsToRewrite.
      for (const FixedTemplate& t : record.templates) templates.emplace_back(t.name, true);
    } else {
      RestoreRecord record;
      const Result<Message> report = restoreFontmend(nullptr, record);
      ASSERT_FALSE(report) << c.name;
      key = codeOf(report.error().kind());
      EXPECT_EQ(record.outcome, key) << c.name;
      fingerprint = record.coreFingerprint, backupFolder = record.backupFolder;
      for (const RestoredTemplate& t : record.templates) templates.emplace_back(t.name, t.restored);
    }
    EXPECT_EQ(key, c.key) << c.name;
    EXPECT_EQ(fingerprint.empty(), !c.fingerprint) << c.name;
    EXPECT_EQ(backupFolder.empty(), !c.backupFolder) << c.name;
    if (c.backupFolder) {
      EXPECT_EQ(dirName(backupFolder), install.backupRoot()) << c.name;
    }
    EXPECT_EQ(templates, c.templates) << c.name;
  }
}

// The swap's files of a template with its extension in any letter case.
TEST(Apply, LeftoversOfAnEarlierRunAreRemoved) {
  // The last name consists of the extension alone. Each installation holds a single template, so a
  // name the engine did not take for one would end the run with noTemplate instead of a report.
  for (const std::string name : {"Report1.tpf", "REPORT1.TPF", ".tpf"}) {
    Install install;
    install.addTemplate(name, 2);
    writeFile(install.templatePath(name + ".halvoran_tmp"), "stale rewrite");
    writeFile(install.templatePath(name + ".halvoran_old"), "stale original");
    // Not a template's: left as they are.
    writeFile(install.templatePath("notes.txt.halvoran_tmp"), "someone else's");
    Result<Message> report = applyFontmend();
    ASSERT_TRUE(report) << name << ": " << i18n::say(report.error());
    EXPECT_FALSE(fileInfo(install.templatePath(name + ".halvoran_tmp"))) << name;
    EXPECT_FALSE(fileInfo(install.templatePath(name + ".halvoran_old"))) << name;
    EXPECT_TRUE(fileInfo(install.templatePath("notes.txt.halvoran_tmp"))) << name;
  }
}

TEST(Apply, AnInterruptedSwapIsRepairedFirst) {
  for (const std::string name : {"Report1.tpf", "Report1.Tpf", ".tpf"}) {
    Install install;
    install.addTemplate(name, 2);
    const std::string original = install.read(name);
    // An earlier run died between its two renames.
    ASSERT_TRUE(renameReplace(install.templatePath(name), install.templatePath(name + ".halvoran_old")));
    // The folder now holds no file under the template's own name: the whole original is under
    // .halvoran_old and a broken rewrite under .halvoran_tmp. The repair has to pick the former.
    // The count of 2 and the backup copy equal to the original show that it did, and that it came
    // before the scan and the backup.
    writeFile(install.templatePath(name + ".halvoran_tmp"), "half of a rewrite");
    Result<Message> report = applyFontmend();
    ASSERT_TRUE(report) << name << ": " << i18n::say(report.error());
    EXPECT_EQ(i18n::say(report.value()), i18n::fill(text(i18n::Key::fixDone), {2})) << name;
    const std::string backup = joinPath(install.backupRoot(), backupFolders(install.backupRoot())[0]);
    EXPECT_EQ(readFile(joinPath(backup, name)), original) << name;
  }
}

// a.tpf is readable and comes before b.tpf, yet it is neither copied nor rewritten: the run reads
// the whole folder before it writes anything, so one bad template costs no half-done work.
TEST(Apply, AScanFailureEndsTheRunBeforeAnyBackup) {
  Install install;
  install.addTemplate("a.tpf", 1);
  install.addTemplateBytes("b.tpf", "not an archive");
  const auto before = install.snapshot();
  Result<Message> report = applyFontmend();
  ASSERT_FALSE(report);
  EXPECT_EQ(i18n::say(report.error()), "Failed to read template b.tpf: zip: not a valid zip file");
  EXPECT_EQ(install.snapshot(), before);
}

// The swap writes NAME.halvoran_tmp beside each template: a name that leaves
// no room for that ending within the file system's longest name is refused
// by the preflight, naming the template, before any backup; one that just
// fits goes through. Names are counted as the file system counts them.
TEST(Apply, ANameWithoutRoomForItsTemporaryFileIsRefusedBeforeAnyBackup) {
  Install install;
  const Result<std::size_t> longest = maxNameLength(templateFolder(install.root()));
  ASSERT_TRUE(longest) << i18n::say(longest.error());
  // The longest template name that still leaves room for the 13 characters of the ending. Where
  // the file system allows 255, room is 242: fits has 238 letters and the 4 of ".tpf", which is
  // 242, and tooLong has one letter more, 243.
  const std::size_t room = longest.value() - nameLength(".halvoran_tmp");
  const std::string fits = std::string(room - 4, 'f') + ".tpf";
  const std::string tooLong = std::string(room - 3, 'l') + ".tpf";
  install.addTemplate("a.tpf", 1);
  install.addTemplate(fits, 1);
  install.addTemplate(tooLong, 1);
  const auto before = install.snapshot();

  // The preflight is called directly first, so that its refusal can be compared with the error
  // Apply Fix gives: both must say the same words for the same folder.
  const ApplyPreflight pre = preflightApply(install.root());
  ASSERT_TRUE(pre.refusal);
  EXPECT_EQ(codeOf(pre.refusal->kind()), "nameTooLong");
  EXPECT_EQ(i18n::say(*pre.refusal),
            i18n::fill(text(i18n::Key::nameTooLong), {tooLong, static_cast<long long>(room)}));
  EXPECT_EQ(pre.tallies.size(), 3u) << "every template is read all the same";
  // The tallies hold templates with references, but a refusal outweighs them: a caller that asks
  // whether a run would rewrite something gets no.
  EXPECT_FALSE(pre.wouldRewrite());
  Result<Message> report = applyFontmend();
  ASSERT_FALSE(report);
  EXPECT_EQ(i18n::say(report.error()), i18n::say(*pre.refusal));
  EXPECT_EQ(install.snapshot(), before);
  EXPECT_FALSE(fileInfo(install.backupRoot())) << "no backup folder";

  // Shortened by one character, it fits; Apply Fix and Restore go through.
  ASSERT_TRUE(renameReplace(install.templatePath(tooLong), install.templatePath(tooLong.substr(1))));
  // The rename dropped the first letter of the long name, which leaves exactly room characters.
  // This run therefore tests the limit itself with two different names of that length.
  Result<Message> fixed = applyFontmend();
  ASSERT_TRUE(fixed) << i18n::say(fixed.error());
  EXPECT_TRUE(restoreFontmend());
}

TEST(Apply, TheThirdOfFiveFailsToRewrite) {
  Install install;
  std::map<std::string, std::string> originals;
  for (const char* name : {"R1.tpf", "R2.tpf", "R4.tpf", "R5.tpf"}) {
    install.addTemplate(name, 1);
    originals[name] = install.read(name);
  }
  // R3.tpf is added last but handled third, since the templates are taken by name. Two rewrites
  // are in place when it fails and two templates have not been reached.
  install.addTemplateBytes("R3.tpf", unrewritableTemplate());
  originals["R3.tpf"] = install.read("R3.tpf");

  // The run puts R1 and R2 back before it reports: the folder is as it was,
  // and the backup folder keeps the copies it made, without a journal.
  ApplyRecord record;
  Result<Message> report = applyFontmend(nullptr, record);
  ASSERT_FALSE(report);
  EXPECT_EQ(i18n::say(report.error()), "Failed to patch R3.tpf: zip: FileHeader.Extra too long");
  const std::string backup = joinPath(install.backupRoot(), backupFolders(install.backupRoot())[0]);
  // R3.tpf is in the backup although its rewrite failed, because a template is copied before it is
  // rewritten. R4.tpf and R5.tpf were not reached and have no copy. The exact list also shows that
  // neither a manifest nor a journal is left, so a later run finds nothing to undo here.
  EXPECT_EQ(backupFolders(backup), (std::vector<std::string>{"R1.tpf", "R2.tpf", "R3.tpf"}));
  for (const auto& [name, original] : originals) EXPECT_EQ(install.read(name), original) << name;
  // Five entries are the five templates: no temporary file of the failed swap or of the undo is
  // left beside them.
  EXPECT_EQ(backupFolders(templateFolder(install.root())).size(), 5u);
  ASSERT_EQ(record.templates.size(), 2u);
  for (const FixedTemplate& t : record.templates) EXPECT_TRUE(t.putBack) << t.name;

  // Nothing to restore; the next run, with R3 mended, goes through, and
  // Restore gives every original back.
  EXPECT_EQ(codeOf(restoreFontmend().error().kind()), "restoreMismatch");
  install.addTemplate("R3.tpf", 1);
  // The expected original has to follow the replacement. With the old bytes in the map, the final
  // comparison would ask Restore for a file that the second run has not backed up.
  originals["R3.tpf"] = install.read("R3.tpf");
  Result<Message> again = applyFontmend();
  ASSERT_TRUE(again) << i18n::say(again.error());
  EXPECT_EQ(i18n::say(again.value()), i18n::fill(text(i18n::Key::fixDone), {5}));
  ASSERT_TRUE(restoreFontmend());
  for (const auto& [name, original] : originals) EXPECT_EQ(install.read(name), original) << name;
}

// A file that is missing or cannot be looked up counts as not read-only, so a false answer does
// not prove that the file exists. The tests read the content separately where that matters.
bool isReadOnly(const std::string& path) {
  Result<FileInfo> info = fileInfo(path);
  return info && info.value().readOnly;
}

// A read-only template keeps its attribute through Apply Fix, a failed run
// that puts it back, and Restore; its content changes as for any template.
TEST(Apply, ReadOnlyTemplatesStayReadOnly) {
  Install install;
  install.addTemplate("R1.tpf", 2);
  install.addTemplate("R2.tpf", 1);
  const std::string r1 = install.templatePath("R1.tpf");
  const std::string original = install.read("R1.tpf");
  ASSERT_TRUE(setReadOnly(r1, true));
  // Confirms that the attribute really took on this system. Otherwise the later checks would fail
  // for a reason that has nothing to do with Apply Fix or Restore.
  ASSERT_TRUE(isReadOnly(r1));
  // R3 cannot be rewritten: the run stops there and puts R1 back.
  install.addTemplateBytes("R3.tpf", unrewritableTemplate());
  ApplyRecord failed;
  ASSERT_FALSE(applyFontmend(nullptr, failed));
  // R1.tpf and R2.tpf had been rewritten before R3.tpf stopped the run. R1.tpf, the read-only one,
  // has by then been replaced twice, by its rewrite and by its original, and must have kept its
  // attribute both times.
  ASSERT_EQ(failed.templates.size(), 2u);
  EXPECT_TRUE(failed.templates[0].putBack);
  EXPECT_EQ(install.read("R1.tpf"), original);
  EXPECT_TRUE(isReadOnly(r1)) << "after the undo";

  install.addTemplate("R3.tpf", 1);
  Result<Message> fixed = applyFontmend();
  ASSERT_TRUE(fixed) << i18n::say(fixed.error());
  const std::string rewrite = install.read("R1.tpf");
  EXPECT_NE(rewrite, original);
  EXPECT_TRUE(isReadOnly(r1)) << "after Apply Fix";
  // R2.tpf was writable from the start. This guards against a swap that keeps the attribute of
  // R1.tpf by making the templates read-only across the board.
  EXPECT_FALSE(isReadOnly(install.templatePath("R2.tpf")));

  Result<Message> restored = restoreFontmend();
  ASSERT_TRUE(restored) << i18n::say(restored.error());
  EXPECT_EQ(install.read("R1.tpf"), original);
  EXPECT_TRUE(isReadOnly(r1)) << "after Restore";
  EXPECT_FALSE(isReadOnly(install.templatePath("R2.tpf")));
  ASSERT_TRUE(setReadOnly(r1, false));  // so that the folder can be removed
}

TEST(Apply, AnUnfinishedRunIsUndoneOnlyWhereItsRewriteIsStillInPlace) {
  Install install;
  install.addTemplate("a.tpf", 1);
  install.addTemplate("b.tpf", 1);
  const std::string aOriginal = install.read("a.tpf");
  ASSERT_TRUE(applyFontmend());
  // Make the finished run look unfinished: no manifest, its journal back.
  const std::string backup = joinPath(install.backupRoot(), backupFolders(install.backupRoot())[0]);
  // The manifest has to be read before it is removed: its digests are what the forged journal is
  // built from. A journal line holds the name, the original's digest and the rewrite's digest,
  // separated by tabs and ended by a line break.
  const PatchManifest manifest = readManifest(backup).value();
  ASSERT_TRUE(removePath(joinPath(backup, "manifest.json")));
  test::removeRecoveryData(backup);
  std::string journal;
  for (const auto& [name, hash] : manifest.Templates)
    journal += name + "\t" + hash.Original + "\t" + hash.Patched + "\n";
  // This line has no second digest and no line break, and there is no template c.tpf. The run
  // below must succeed all the same and not mention it.
  journal += "c.tpf\t0123";  // a line cut short by the end of the run
  writeFile(joinPath(backup, "apply.journal"), journal);
  // b.tpf has changed since (a vendor update): it stays as it is.
  install.addTemplate("b.tpf", 3);
  const std::string bNew = install.read("b.tpf");

  Result<Message> report = applyFontmend();
  ASSERT_TRUE(report) << i18n::say(report.error());
  // The count shows what the new run started from. a.tpf was put back and has its 1 reference
  // again, and the new b.tpf brings 3, together 4. Had a.tpf been left as the rewrite, the count
  // would be 3. The second paragraph names b.tpf, whose digest no longer matches the journal's
  // rewrite.
  EXPECT_EQ(i18n::say(report.value()), i18n::fill(text(i18n::Key::fixDone), {4}) + "\r\n\r\n" +
                                           i18n::fill(text(i18n::Key::undoLeftAlone), {"b.tpf"}));
  EXPECT_FALSE(fileInfo(joinPath(backup, "apply.journal")));
  const std::vector<std::string> folders = backupFolders(install.backupRoot());
  ASSERT_EQ(folders.size(), 2u);
  // Both folders carry the same fingerprint part because the core files did not change, so the
  // sorted list ends with the later stamp. The copy of a.tpf in it is the original, which means
  // the undo came before the new backup was made.
  const std::string newest = joinPath(install.backupRoot(), folders[1]);
  EXPECT_EQ(readFile(joinPath(newest, "a.tpf")), aOriginal);
  EXPECT_EQ(readFile(joinPath(newest, "b.tpf")), bNew);
}

// The folder has no templates in either call. Once LIS.exe is gone as well both reasons apply, and
// badroot must win: the check of the root comes before the search for templates.
TEST(Apply, OutcomesOfTheChecksComeInOrder) {
  Install install;
  EXPECT_EQ(i18n::say(applyFontmend().error()), text(i18n::Key::noTemplate));
  ASSERT_TRUE(removePath(joinPath(install.root(), "LIS.exe")));
  EXPECT_EQ(i18n::say(applyFontmend().error()), text(i18n::Key::badroot));
}

TEST(Apply, AManifestThatCannotBeWrittenFailsTheRun) {
  Install install;
  install.addTemplate("a.tpf", 1);
  install.addTemplate("b.tpf", 1);
  // While the last template is handled, a folder takes manifest.json's place.
  Result<Message> report = applyFontmend([&](std::size_t i, std::size_t n, std::string_view) {
    // The last announcement is the moment to interfere: the backup folder exists by then, and its
    // manifest is not written until the templates have been handled.
    if (i != n) return;
    const std::string backup = joinPath(install.backupRoot(), backupFolders(install.backupRoot())[0]);
    ASSERT_TRUE(makeDirs(joinPath(backup, "manifest.json")));
  });
  ASSERT_FALSE(report);
  // The manifest goes into place by a rename, which the folder of that name stops. The rest of the
  // message is worded by the system, so just its start is compared.
  EXPECT_EQ(i18n::say(report.error()).rfind("rename ", 0), 0u) << i18n::say(report.error());
}

TEST(Apply, ABackupFolderIsNeverReused) {
  Install install;
  install.addTemplate("a.tpf", 1);
  const std::string fingerprint = coreFingerprint(install.root()).value();
  // Folders for this second and the next two are taken already.
  std::vector<std::string> taken;
  LocalTime t = localNow();
  for (int i = 0; i < 3; ++i) {
    LocalTime later = t;
    later.second += i;
    // The stamp is built by adding to the seconds without carrying into the minutes, so the loop
    // stops at the end of a minute. From second 58 it takes 58 and 59 and leaves out 60. That is
    // why the last check counts taken.size() and not a fixed 3.
    if (later.second > 59) break;
    taken.push_back(backupFolderName(fingerprint, later));
    writeFile(joinPath(install.backupRoot(), taken.back(), "marker"), "earlier run");
  }
  Result<Message> report = applyFontmend();
  ASSERT_TRUE(report) << i18n::say(report.error());
  // A folder that was there before still holds its marker and nothing else, so the run neither
  // added copies to it nor cleared it. It moved on to a name that was free.
  for (const std::string& name : taken) {
    EXPECT_EQ(backupFolders(joinPath(install.backupRoot(), name)), std::vector<std::string>{"marker"})
        << name;
  }
  EXPECT_EQ(backupFolders(install.backupRoot()).size(), taken.size() + 1);
}

TEST(Apply, TwoOperationsAtOnceRunOneAfterTheOther) {
  Install install;
  for (const char* name : {"a.tpf", "b.tpf", "c.tpf"}) install.addTemplate(name, 3);
  // The starting errors make a thread that did not store its result show up as a failure. Each
  // thread writes its own variable, and both are read after the joins, so they need no lock.
  Result<Message> first = Error::detail("not run"), second = Error::detail("not run");
  std::thread one([&] { first = applyFontmend(); });
  std::thread two([&] { second = applyFontmend(); });
  one.join();
  two.join();
  ASSERT_TRUE(first) << i18n::say(first.error());
  ASSERT_TRUE(second) << i18n::say(second.error());
  // One of them fixed everything; the other found nothing left to fix.
  const std::string fixed = i18n::fill(text(i18n::Key::fixDone), {9});
  // Which thread gets in first is not fixed, so both orders are accepted. The winner reports three
  // templates with 3 references each, 9 in all. Any other pair of texts would mean that the runs
  // had mixed. The single backup folder below confirms that the second one wrote nothing.
  EXPECT_TRUE((i18n::say(first.value()) == fixed && i18n::say(second.value()) == text(i18n::Key::noNeed)) ||
              (i18n::say(second.value()) == fixed && i18n::say(first.value()) == text(i18n::Key::noNeed)))
      << i18n::say(first.value()) << " / " << i18n::say(second.value());
  EXPECT_EQ(backupFolders(install.backupRoot()).size(), 1u);
}

TEST(Apply, AFolderNamedLikeATemplateFailsTheScan) {
  Install install;
  install.addTemplate("a.tpf", 1);
  // The folder has a template's extension, so the scan picks it up and fails to read it. It is not
  // skipped silently, and a.tpf stays untouched.
  ASSERT_TRUE(makeDirs(install.templatePath("x.tpf")));
  const auto before = install.snapshot();
  Result<Message> report = applyFontmend();
  ASSERT_FALSE(report);
  EXPECT_EQ(i18n::say(report.error()).rfind("Failed to read template x.tpf: ", 0), 0u)
      << i18n::say(report.error());
  EXPECT_EQ(install.snapshot(), before);
}

TEST(Apply, ABackupRootThatIsAFileEndsTheRunUntouched) {
  Install install;
  install.addTemplate("a.tpf", 1);
  writeFile(joinPath(install.root(), "Halvoran_LIS_Tools"), "a file");
  const std::string original = install.read("a.tpf");
  Result<Message> report = applyFontmend();
  ASSERT_FALSE(report);
  EXPECT_EQ(i18n::say(report.error()).rfind("mkdir ", 0), 0u) << i18n::say(report.error());
  EXPECT_EQ(install.read("a.tpf"), original);
}

// PC LIS running, as a stand-in tasklist on PATH reports it.
class WhileRunning : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string fake = cleanPath(getEnv("FONTMEND_FAKE_PATH").value_or(""));
    ASSERT_NE(fake, ".") << "FONTMEND_FAKE_PATH is not set";
    path_.emplace("PATH", nativePathText(fake));
    output_.emplace("FAKE_TASKLIST_OUTPUT", "LIS.exe  4242 Console  1  52,120 K");
  }
  Install install_;  // first: its PATH is replaced below and restored last
  // Optional, because the replacements can be made only in SetUp, once FONTMEND_FAKE_PATH has been
  // read. Members are destroyed in reverse order, so both variables are restored before install_
  // goes.
  std::optional<test::EnvScope> path_, output_;
};

TEST_F(WhileRunning, OperationsRefuseAfterTheFolderCheck) {
  EXPECT_EQ(i18n::say(applyFontmend().error()), text(i18n::Key::runningFix));  // even without templates
  EXPECT_EQ(i18n::say(restoreFontmend().error()), text(i18n::Key::runningRestore));
  EXPECT_EQ(codeOf(applyFontmend().error().kind()), "runningFix");
  EXPECT_EQ(codeOf(restoreFontmend().error().kind()), "runningRestore");
  ASSERT_TRUE(removePath(joinPath(install_.root(), "LIS.exe")));
  EXPECT_EQ(i18n::say(applyFontmend().error()), text(i18n::Key::badroot));
  EXPECT_EQ(i18n::say(restoreFontmend().error()), text(i18n::Key::badroot));
}

// ---- Restore ----

TEST(Restore, GivesTheOriginalsBackAndOnlyOnce) {
  Install install;
  install.addTemplate("a.tpf", 2);
  install.addTemplate("b.tpf", 0);
  const auto before = install.snapshot();
  ASSERT_TRUE(applyFontmend());
  const std::string backup = joinPath(install.backupRoot(), backupFolders(install.backupRoot())[0]);

  Result<Message> report = restoreFontmend();
  ASSERT_TRUE(report) << i18n::say(report.error());
  EXPECT_EQ(i18n::say(report.value()), i18n::fill(text(i18n::Key::restoreDone), {nativePathText(backup)}));
  for (const auto& [path, content] : before) {
    // Narrows the snapshot to the files in the template folder: its paths use backslashes, and an
    // entry that ends in one is a folder. The snapshots cannot be compared whole, since the backup
    // folder now exists.
    if (path.rfind("files\\template\\", 0) == 0 && path.back() != '\\') {
      EXPECT_EQ(readFile(joinPath(install.root(), path)), content);
    }
  }
  EXPECT_EQ(templateFolderNames(install), (std::vector<std::string>{"a.tpf", "b.tpf"}));
  // The templates hold their originals again and not the rewrites the manifest lists, so the
  // backup has nothing left to give back and the second call is refused.
  Result<Message> again = restoreFontmend();
  ASSERT_FALSE(again);
  EXPECT_EQ(i18n::say(again.error()), text(i18n::Key::restoreMismatch));
}

// An outcome is a value: the front end says it after the run, in the
// language it chooses then, in that language's words alone.
TEST(Restore, OutcomesAreSaidInTheLanguageChosenAfterTheRun) {
  Install install;
  install.addTemplate("a.tpf", 2);
  install.addTemplate("b.tpf", 1);
  ApplyRecord applied;
  const Result<Message> fixed = applyFontmend(nullptr, applied);
  ASSERT_TRUE(fixed) << i18n::say(fixed.error());
  const Result<Message> back = restoreFontmend();
  ASSERT_TRUE(back) << i18n::say(back.error());
  RestoreRecord refused;
  const Result<Message> again = restoreFontmend(nullptr, refused);
  ASSERT_FALSE(again);
  // The message to the user is the general restoreMismatch, while the record keeps the precise
  // reason. The loop below checks both, and the reason's text is built from the record alone.
  EXPECT_EQ(refused.refusal, RestoreRefusal::kAlreadyRestored) << refusalCode(refused.refusal);
  const std::string folder = nativePathText(applied.backupFolder);
  for (const char* lang : {"en", "zh-CN", "zh-TW"}) {
    const auto in = [&](i18n::Key key) { return std::string(i18n::tr(key, lang)); };
    EXPECT_EQ(i18n::say(fixed.value(), lang), i18n::fill(in(i18n::Key::fixDone), {3})) << lang;
    EXPECT_EQ(i18n::say(back.value(), lang), i18n::fill(in(i18n::Key::restoreDone), {folder})) << lang;
    EXPECT_EQ(i18n::say(again.error(), lang), in(i18n::Key::restoreMismatch)) << lang;
    // The expected text is nested: the sentence for "already restored" is filled with the folder,
    // and the result then fills the line that introduces a reason. Both parts must be in the same
    // language.
    EXPECT_EQ(words::restoreReasonText(refused, lang),
              i18n::fill(in(i18n::Key::cli_restoreReason),
                         {i18n::fill(in(i18n::Key::restoreWhy_restored), {folder})}))
        << lang;
  }
}

TEST(Restore, ARestoreThatDidNotFinishIsCompletedByTheNext) {
  Install install;
  install.addTemplate("a.tpf", 2);
  install.addTemplate("b.tpf", 1);
  const std::string aOriginal = install.read("a.tpf"), bOriginal = install.read("b.tpf");
  ASSERT_TRUE(applyFontmend());
  const std::string backup = joinPath(install.backupRoot(), backupFolders(install.backupRoot())[0]);
  // The earlier Restore died after putting a.tpf back.
  writeFile(install.templatePath("a.tpf"), aOriginal);
  // a.tpf now matches the manifest's original digest and b.tpf its rewrite digest. Such a mix
  // still fits, which is what lets a broken-off Restore be run again.
  Result<Message> report = restoreFontmend();
  ASSERT_TRUE(report) << i18n::say(report.error());
  EXPECT_EQ(i18n::say(report.value()), i18n::fill(text(i18n::Key::restoreDone), {nativePathText(backup)}));
  EXPECT_EQ(install.read("a.tpf"), aOriginal);
  EXPECT_EQ(install.read("b.tpf"), bOriginal);
  // Every template holds its original now: the backup has been used up.
  Result<Message> again = restoreFontmend();
  ASSERT_FALSE(again);
  EXPECT_EQ(i18n::say(again.error()), text(i18n::Key::restoreMismatch));
}

// Writes a backup folder by hand: copies of the given templates and a
// manifest whose original digests are the copies' and whose patched digests
// are the current templates'.
std::string makeBackup(const Install& install, const std::string& searchRoot, const std::string& stamp,
                       const std::vector<std::string>& names, const std::string& copyContent) {
  // The folder name follows the pattern of a real backup, 16 characters of the fingerprint, an
  // underscore and the stamp, because Restore has to find the folder as one made for these core
  // files.
  const std::string fingerprint = coreFingerprint(install.root()).value();
  const std::string folder = joinPath(searchRoot, fingerprint.substr(0, 16) + "_" + stamp);
  EXPECT_TRUE(makeDirs(folder));
  PatchManifest manifest;
  manifest.CoreFingerprint = fingerprint;
  for (const std::string& name : names) {
    writeFile(joinPath(folder, name), copyContent);
    // The first digest is the copy's and the second that of the template as it is at this moment.
    // A template must therefore exist before this is called, and one that is changed afterwards
    // makes the backup unfit.
    manifest.Templates[name] = {fileHash(joinPath(folder, name)).value(),
                                fileHash(install.templatePath(name)).value()};
  }
  EXPECT_TRUE(writeManifest(folder, manifest));
  return folder;
}

TEST(Restore, TheNewestFittingBackupWinsAndTheOlderRootIsSearchedSecond) {
  Install install;
  install.addTemplate("a.tpf", 1);
  // Both backups fit the current a.tpf and differ in stamp and content, so the bytes found after
  // Restore tell which one was used.
  makeBackup(install, install.backupRoot(), "20240101_090000", {"a.tpf"}, "older");
  const std::string newer = makeBackup(install, install.backupRoot(), "20240315_142507", {"a.tpf"}, "newer");
  // A newer folder without a manifest is passed over.
  ASSERT_TRUE(makeDirs(joinPath(install.backupRoot(),
                                coreFingerprint(install.root()).value().substr(0, 16) + "_20250101_000000")));
  EXPECT_EQ(i18n::say(restoreFontmend().value()),
            i18n::fill(text(i18n::Key::restoreDone), {nativePathText(newer)}));
  EXPECT_EQ(install.read("a.tpf"), "newer");

  // A second Install while the first is still alive: the operations below act on the one made
  // last.
  Install other;
  other.addTemplate("a.tpf", 1);
  makeBackup(other, other.backupRoot(), "20240315_142507", {"a.tpf"}, "current root");
  writeFile(other.templatePath("a.tpf"), "changed since");  // the current root's backup no longer fits
  // Made after a.tpf was changed, so its second digest is that of the changed file and it fits,
  // although its stamp is older and it lies in the older root. The order of these three steps is
  // what makes one backup unfit and the other fit.
  const std::string older =
      makeBackup(other, other.olderBackupRoot(), "20230101_000000", {"a.tpf"}, "older root");
  EXPECT_EQ(i18n::say(restoreFontmend().value()),
            i18n::fill(text(i18n::Key::restoreDone), {nativePathText(older)}));
  EXPECT_EQ(other.read("a.tpf"), "older root");
}

TEST(Restore, CandidatesThatDoNotFit) {
  const struct {
    const char* name;
    std::function<void(Install&, const std::string& backup)> change;
  } cases[] = {
      {"a template changed",
       [](Install& i, const std::string&) { writeFile(i.templatePath("a.tpf"), "new"); }},
      {"a template missing",
       [](Install& i, const std::string&) { ASSERT_TRUE(removePath(i.templatePath("a.tpf"))); }},
      {"vendor update",
       [](Install& i, const std::string&) { writeFile(joinPath(i.root(), "LIS.exe"), "MZ v2"); }},
      {"key with a separator",
       [](Install& i, const std::string& backup) {
         PatchManifest m = *readManifest(backup);
         // Names from a manifest are joined to folder paths, so this one would lead out of the
         // backup and the template folder. One such key makes the whole backup unfit, even though
         // a.tpf and b.tpf are in order.
         m.Templates["..\\a.tpf"] = {"", fileHash(i.templatePath("a.tpf")).value()};
         ASSERT_TRUE(writeManifest(backup, m));
       }},
      {"key that is ..",
       [](Install&, const std::string& backup) {
         PatchManifest m = *readManifest(backup);
         m.Templates[".."] = {};
         ASSERT_TRUE(writeManifest(backup, m));
       }},
      {"key with a colon",
       [](Install&, const std::string& backup) {
         PatchManifest m = *readManifest(backup);
         // On Windows a colon in a name can mean a drive or a stream, so the path would not be a
         // plain file in the folder.
         m.Templates["C:x.tpf"] = {};
         ASSERT_TRUE(writeManifest(backup, m));
       }},
      {"unusable manifest",
       [](Install&, const std::string& backup) {
         // This is valid JSON with a number where the list of templates belongs: a manifest must
         // have the right shape and not just parse.
         writeFile(joinPath(backup, "manifest.json"), "{\"templates\": 1}");
       }},
  };
  for (const auto& c : cases) {
    Install install;
    install.addTemplate("a.tpf", 1);
    install.addTemplate("b.tpf", 1);
    const std::string backup =
        makeBackup(install, install.backupRoot(), "20240315_142507", {"a.tpf", "b.tpf"}, "backup copy");
    c.change(install, backup);
    // Taken after the change, since that is the state Restore must leave. A snapshot from before
    // it would differ for a reason that is not Restore's doing.
    const auto before = install.snapshot();
    Result<Message> report = restoreFontmend();
    ASSERT_FALSE(report) << c.name;
    EXPECT_EQ(i18n::say(report.error()), text(i18n::Key::restoreMismatch)) << c.name;
    EXPECT_EQ(install.snapshot(), before) << c.name;
  }
}

TEST(Restore, AddedTemplatesStayAndAnEmptyManifestCopiesNothing) {
  Install install;
  install.addTemplate("a.tpf", 1);
  makeBackup(install, install.backupRoot(), "20240315_142507", {"a.tpf"}, "original");
  // Added after the backup was made, so the manifest does not know it. An unknown template neither
  // makes the backup unfit nor is touched.
  install.addTemplate("added.tpf", 1);
  const std::string added = install.read("added.tpf");
  const Result<Message> restored = restoreFontmend();
  ASSERT_TRUE(restored) << i18n::say(restored.error());
  EXPECT_EQ(install.read("a.tpf"), "original");
  EXPECT_EQ(install.read("added.tpf"), added);

  Install empty;
  empty.addTemplate("a.tpf", 1);
  const std::string current = empty.read("a.tpf");
  // A manifest without templates has nothing that could fail to match, so the backup fits and
  // Restore reports success with this folder's name while a.tpf keeps its bytes.
  const std::string folder = makeBackup(empty, empty.backupRoot(), "20240315_142507", {}, "");
  EXPECT_EQ(i18n::say(restoreFontmend().value()),
            i18n::fill(text(i18n::Key::restoreDone), {nativePathText(folder)}));
  EXPECT_EQ(empty.read("a.tpf"), current);
}

// Restore checks every copy it would put back before it changes anything:
// a backup with a missing or damaged copy is passed over like any backup
// that does not fit.
TEST(Restore, NeverPutsADamagedOrMissingCopyBack) {
  const struct {
    const char* name;
    VerdictKind verdict;
    std::function<void(const std::string& copy)> damage;
  } faults[] = {
      {"missing", VerdictKind::kCopyMissing, [](const std::string& copy) { ASSERT_TRUE(removePath(copy)); }},
      {"truncated", VerdictKind::kCopyDamaged,
       [](const std::string& copy) {
         const std::string bytes = readFile(copy);
         writeFile(copy, bytes.substr(0, bytes.size() / 2));
       }},
      {"one byte changed", VerdictKind::kCopyDamaged,
       [](const std::string& copy) {
         std::string bytes = readFile(copy);
         // Flips a single bit, so the byte is certain to differ while the length stays the same. A
         // check of the size would miss this; the digest finds it.
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
         writeFile(copy, bytes);
       }},
      {"a folder in its place", VerdictKind::kCopyDamaged,
       [](const std::string& copy) {
         ASSERT_TRUE(removePath(copy));
         // Something does stand under the copy's name here, so the verdict is damaged and not
         // missing.
         ASSERT_TRUE(makeDirs(copy));
       }},
  };
  for (const auto& fault : faults) {
    for (const bool olderGoodBackup : {false, true}) {
      const std::string where =
          std::string(fault.name) + (olderGoodBackup ? ", older good backup" : ", only backup");
      Install install;
      install.addTemplate("a.tpf", 2);
      install.addTemplate("b.tpf", 1);
      ASSERT_TRUE(applyFontmend()) << where;
      // Taken before the older backup is made: its stamp from the year 2000 would sort first, and
      // [0] would then name the wrong folder.
      const std::string backup = joinPath(install.backupRoot(), backupFolders(install.backupRoot())[0]);
      // A backup without recovery data, as earlier versions made them.
      test::removeRecoveryData(backup);
      const std::string older = olderGoodBackup ? makeBackup(install, install.backupRoot(), "20000101_000000",
                                                             {"a.tpf", "b.tpf"}, "older")
                                                : "";
      // The second template's copy is damaged and the first one's is intact. A Restore that
      // checked copies one by one while putting them back would already have changed a.tpf; the
      // snapshot and the "older" content below rule that out.
      fault.damage(joinPath(backup, "b.tpf"));

      const std::string fingerprint = coreFingerprint(install.root()).value();
      const Verdict verdict = judgeBackup(install.root(), backup, fingerprint);
      EXPECT_EQ(verdict.kind, fault.verdict) << where;
      EXPECT_EQ(verdict.detail, "b.tpf") << where;

      const auto before = install.snapshot();
      Result<Message> report = restoreFontmend();
      if (olderGoodBackup) {
        ASSERT_TRUE(report) << where << ": " << i18n::say(report.error());
        EXPECT_EQ(i18n::say(report.value()),
                  i18n::fill(text(i18n::Key::restoreDone), {nativePathText(older)}))
            << where;
        EXPECT_EQ(install.read("a.tpf"), "older") << where;
        EXPECT_EQ(install.read("b.tpf"), "older") << where;
      } else {
        ASSERT_FALSE(report) << where;
        EXPECT_EQ(i18n::say(report.error()), text(i18n::Key::restoreMismatch)) << where;
        EXPECT_EQ(install.snapshot(), before) << where;
      }
    }
  }
}

// A copy that Restore found intact while it made its plan and that changes
// before it is staged (a virus scanner cleaning it, a disk going bad): the
// staged copy is held against the original digest the manifest records,
// not against the copy it was made from, which it equals. Restore stops
// before that template, and nothing is swapped.
TEST(Restore, AStagedCopyIsHeldAgainstTheRecordedOriginalNotItsSource) {
  const test::ThreadScope one(1);  // each template is announced before its copy is staged
  Install install;
  install.addTemplate("a.tpf", 2);
  install.addTemplate("b.tpf", 1);
  ASSERT_TRUE(applyFontmend());
  const std::string backup = joinPath(install.backupRoot(), backupFolders(install.backupRoot())[0]);
  const std::string copy = joinPath(backup, "a.tpf");
  const std::string recorded = readManifest(backup)->Templates.at("a.tpf").Original;
  ASSERT_EQ(fileHash(copy).value(), recorded);
  std::string changed = readFile(copy);
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x20);
  Sha256 sha;
  sha.update(changed);
  // The digest of the changed bytes is worked out in memory before the run, because the error must
  // name both: the digest the manifest recorded and the one found in the staged copy.
  const std::string changedDigest = sha.finishHex().value();
  const std::string rewrittenA = install.read("a.tpf"), rewrittenB = install.read("b.tpf");

  std::vector<std::string> announced;
  const Result<Message> report = restoreFontmend([&](std::size_t, std::size_t, std::string_view name) {
    announced.emplace_back(name);
    // The announcement comes after the plan has found the copy intact and before the copy is
    // staged, which is the gap this test is about. Changed any earlier, the backup would be passed
    // over as unfit and a different error would come back.
    if (name == "a.tpf") writeFile(copy, changed);
  });
  // b.tpf is not announced: the run ends at the first copy that fails its check and does not go on
  // to the next template.
  EXPECT_EQ(announced, std::vector<std::string>{"a.tpf"});
  ASSERT_FALSE(report) << i18n::say(report.value());
  EXPECT_EQ(codeOf(report.error().kind()), "copyNotProven");
  const std::string why = i18n::fill(text(i18n::Key::copyDigest), {recorded, changedDigest});
  EXPECT_EQ(i18n::say(report.error()),
            i18n::say(Error(Kind::copyNotProven,
                            {"a.tpf", nativePathText(tempPathOf(install.templatePath("a.tpf"))), why})));
  EXPECT_EQ(install.read("a.tpf"), rewrittenA);
  EXPECT_EQ(install.read("b.tpf"), rewrittenB);
  EXPECT_EQ(templateFolderNames(install), (std::vector<std::string>{"a.tpf", "b.tpf"}));
  EXPECT_FALSE(fileInfo(tempPathOf(install.templatePath("a.tpf"))));
}

// The undo of a run puts a copy back through the same staging, held against
// the journal's original: a copy that is not that file is never swapped in.
TEST(Restore, ACopyPutBackIsHeldAgainstTheDigestGiven) {
  Install install;
  install.addTemplate("a.tpf", 2);
  const std::string rewritten = install.read("a.tpf");
  writeFile(joinPath(install.root(), "copy.tpf"), "a copy that is not the original");
  const std::string original(64, 'a');  // the digest the journal recorded
  // Starts as true so that the false expected below has to come from replaceWithCopy itself. It
  // tells the caller that the template was not replaced.
  bool renamed = true;
  const Status put = replaceWithCopy(joinPath(install.root(), "copy.tpf"), install.templatePath("a.tpf"),
                                     &renamed, original);
  ASSERT_FALSE(put);
  EXPECT_EQ(codeOf(put.error().kind()), "copyNotProven");
  EXPECT_NE(i18n::say(put.error())
                .find(i18n::fill(text(i18n::Key::copyDigest),
                                 {original, fileHash(joinPath(install.root(), "copy.tpf")).value()})),
            std::string::npos)
      << i18n::say(put.error());
  EXPECT_FALSE(renamed);
  EXPECT_EQ(install.read("a.tpf"), rewritten);
  EXPECT_FALSE(fileInfo(tempPathOf(install.templatePath("a.tpf"))));
}

TEST(Restore, NoBackupsAtAll) {
  Install install;
  install.addTemplate("a.tpf", 1);
  EXPECT_EQ(i18n::say(restoreFontmend().error()), text(i18n::Key::restoreMismatch));
  // A plain file where the folder of backups belongs counts as having no backups: Restore gives
  // the same answer as above and not an error of the system.
  writeFile(joinPath(install.root(), "Halvoran_LIS_Tools\\backups\\print"), "a file, not a folder");
  EXPECT_EQ(i18n::say(restoreFontmend().error()), text(i18n::Key::restoreMismatch));
}

}  // namespace
}  // namespace fm::engine
