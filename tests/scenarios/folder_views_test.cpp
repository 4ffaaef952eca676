// Every view of a folder says what the operations then do: verify against
// Apply Fix --if-needed, the change record against Restore, the verdicts of
// the backups against Restore's plan; and the rules the views share (when a
// run began, what a backup folder's name looks like, what a damaged copy
// is), as tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/backup/backup_store.h"
#include "engine/backup/backup_verdict.h"
#include "engine/backup/store_snapshot.h"
#include "engine/install/checks.h"
#include "engine/operations/folder_guard.h"
#include "engine/operations/operations.h"
#include "engine/operations/restore_plan.h"
#include "engine/report/change_record.h"
#include "engine/report/fix_check.h"
#include "engine/report/folder_scan.h"
#include "i18n/say.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/path.h"
#include "tests/support/install.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

namespace fm::engine {
namespace {

using test::Install;
using test::readFile;
using test::writeFile;

TEST(FolderViews, WhenARunBeganOrdersRunsByTheClockNotByName) {
  // 2024-03-15T06:25:07Z.
  constexpr long long kAt = 1710483907;
  const std::string name = "3f2a9c0d41b7e655_20240315_062507";
  const struct {
    const char* folder;
    const char* created;
    std::optional<long long> at;
  } cases[] = {
      {"x", "2024-03-15T14:25:07+08:00", kAt},
      {"x", "2024-03-15T06:25:07Z", kAt},
      {"x", "2024-03-14T20:25:07-10:00", kAt},
      {"x", "2024-03-15T06:25:07+05:30", kAt - 19800},
      // No usable "created": the name's time part, read as UTC.
      {name.c_str(), "", kAt},
      {name.c_str(), "2024-13-15T06:25:07Z", kAt},
      {name.c_str(), "2024-03-15 06:25:07Z", kAt},
      {name.c_str(), "2024-03-15T06:25:07", kAt},
      {"3f2a9c0d41b7e655_20240315_06250", "", std::nullopt},
      {"old_3f2a9c0d41b7e655_20240315_0625", "", std::nullopt},
      {"3f2a9c0d41b7e655_20241315_062507", "", std::nullopt},
      // Before 1970 and at a leap day.
      {"x", "1969-12-31T23:59:59Z", -1},
      {"x", "2024-02-29T00:00:00Z", 1709164800},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runStartTime(c.folder, c.created), c.at) << c.folder << " / " << c.created;
  }
}

TEST(FolderViews, TheFormOfABackupFolderName) {
  const struct {
    const char* name;
    bool form;
  } cases[] = {
      {"3f2a9c0d41b7e655_20240315_142507", true},
      {"3f2a9c0d41b7e655_", true},
      {"0000000000000000_anything", true},
      {"old_3f2a9c0d41b7e655_20240315_142507", false},
      {"3F2A9C0D41B7E655_20240315_142507", false},
      {"3f2a9c0d41b7e65_20240315_142507", false},
      {"3f2a9c0d41b7e655-20240315_142507", false},
      {"3f2a9c0d41b7e655", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasFingerprintPrefixForm(c.name), c.form) << c.name;
}

TEST(FolderViews, OneRuleForADamagedCopy) {
  const test::TempDir dir;
  const std::string file = dir / "A.tpf";
  writeFile(file, "the original");
  const std::string digest = fileHash(file).value();
  ASSERT_TRUE(makeDirs(dir / "Folder.tpf"));
  const struct {
    const char* what;
    std::string path;
    std::string original;  // empty: none recorded, the copy not digested
    CopyState state;
  } cases[] = {
      {"the original", file, digest, CopyState::kIntact},
      {"another content", file, std::string(64, 'a'), CopyState::kDamaged},
      {"not there", dir / "Gone.tpf", digest, CopyState::kMissing},
      {"a folder in its place", dir / "Folder.tpf", digest, CopyState::kDamaged},
      {"none recorded, a file", file, "", CopyState::kIntact},
      {"none recorded, a folder", dir / "Folder.tpf", "", CopyState::kDamaged},
      {"none recorded, not there", dir / "Gone.tpf", "", CopyState::kMissing},
  };
  for (const auto& c : cases) {
    const Result<std::string> taken = fileHash(c.path);
    const CopyCheck check = judgeCopy(c.path, c.original.empty() ? nullptr : &taken, c.original);
    EXPECT_EQ(check.state, c.state) << c.what;
    EXPECT_EQ(check.cause.empty(), c.state != CopyState::kUnreadable)
        << c.what << ": " << i18n::say(check.cause, "en");
  }
}

// What a store as read says by itself: which folders Restore tries, which
// hold runs that did not finish, and the verdicts that need no template.
TEST(FolderViews, DerivationsOnAStoreAsRead) {
  const std::string fingerprint = "3f2a9c0d41b7e655" + std::string(48, '0');
  const std::string other = "0000000000000000" + std::string(48, '1');
  const auto manifestFor = [](const std::string& core, const std::string& key) {
    PatchManifest manifest;
    manifest.CoreFingerprint = core;
    manifest.Templates[key] = {std::string(64, 'a'), std::string(64, 'b')};
    return manifest;
  };
  const auto facts = [](std::string folder, std::size_t store, bool present,
                        std::optional<PatchManifest> manifest, std::string cause, bool journal) {
    BackupFolderFacts f;
    f.folder = std::move(folder);
    f.store = store;
    f.manifestPresent = present;
    f.manifest = std::move(manifest);
    if (!cause.empty()) f.manifestCause = Error::detail(std::move(cause));
    f.journalPresent = journal;
    return f;
  };
  StoreSnapshot store;
  store.folders = {
      facts("cur/3f2a9c0d41b7e655_20240402_000000", 0, false, std::nullopt, "", true),
      facts("cur/3f2a9c0d41b7e655_20240401_000000", 0, true, std::nullopt, "", false),
      facts("cur/3f2a9c0d41b7e655_20240331_000000", 0, true, std::nullopt, "held by another program", false),
      facts("cur/3f2a9c0d41b7e655_20240330_000000", 0, true, manifestFor(other, "A.tpf"), "", true),
      facts("cur/3f2a9c0d41b7e655_20240329_000000", 0, true, manifestFor(fingerprint, ".."), "", false),
      facts("cur/0000000000000000_20240328_000000", 0, false, std::nullopt, "", true),
      facts("old/3f2a9c0d41b7e655_20230101_000000", 1, false, std::nullopt, "", true),
  };
  std::vector<std::string> candidates;
  for (const BackupFolderFacts* c : candidatesOf(store, fingerprint))
    candidates.push_back(baseName(c->folder));
  EXPECT_EQ(candidates, (std::vector<std::string>{
                            "3f2a9c0d41b7e655_20240402_000000", "3f2a9c0d41b7e655_20240401_000000",
                            "3f2a9c0d41b7e655_20240331_000000", "3f2a9c0d41b7e655_20240330_000000",
                            "3f2a9c0d41b7e655_20240329_000000", "3f2a9c0d41b7e655_20230101_000000"}));
  // Runs that did not finish: the current root's folders with a journal and
  // no manifest that can be read, whatever their names; a journal beside a
  // manifest is a leftover.
  EXPECT_EQ(journalFoldersOf(store, false).value(),
            (std::vector<std::string>{store.folders[0].folder, store.folders[5].folder}));
  EXPECT_EQ(journalFoldersOf(store, true).value(), std::vector<std::string>{store.folders[3].folder});
  StoreSnapshot unlistable;
  unlistable.currentUnlistable = Error::detail("list: denied");
  EXPECT_FALSE(journalFoldersOf(unlistable, false));

  const struct {
    std::size_t folder;
    VerdictKind kind;
    std::string detail, cause;
  } cases[] = {
      {0, VerdictKind::kNoManifest, "", ""},
      {1, VerdictKind::kUnusableManifest, "", ""},
      {2, VerdictKind::kUnusableManifest, "manifest.json", "held by another program"},
      {3, VerdictKind::kOtherCoreFiles, "", ""},
      {4, VerdictKind::kNotPlainName, "..", ""},
  };
  for (const auto& c : cases) {
    const Verdict verdict =
        judgeBackup("no folder", store.folders[c.folder], fingerprint, {}, nullptr, nullptr);
    EXPECT_EQ(verdict.kind, c.kind) << store.folders[c.folder].folder;
    EXPECT_EQ(verdict.detail, c.detail) << store.folders[c.folder].folder;
    EXPECT_EQ(i18n::say(verdict.cause, "en"), c.cause) << store.folders[c.folder].folder;
  }
}

// What the scan says Apply Fix would do, from its preflight alone.
TEST(FolderViews, TheScansOutcomeFollowsThePreflight) {
  const struct {
    Kind refusal;  // the preflight's refusal; kNone: none
    std::int64_t references;
    ScanOutcome outcome;
  } cases[] = {
      {Kind::kNone, 3, ScanOutcome::kWouldRewrite},       {Kind::kNone, 0, ScanOutcome::kWouldChangeNothing},
      {Kind::readFail, 3, ScanOutcome::kWouldStopAtRead}, {Kind::noTemplate, 0, ScanOutcome::kWouldStop},
      {Kind::runningFix, 3, ScanOutcome::kWouldRefuse},   {Kind::undoPending, 0, ScanOutcome::kWouldRefuse},
      {Kind::virtOn, 3, ScanOutcome::kWouldRefuse},
  };
  for (const auto& c : cases) {
    ApplyPreflight pre;
    if (c.refusal != Kind::kNone) pre.refusal = Error(c.refusal);
    pre.references = c.references;
    EXPECT_EQ(scanOutcome(pre), c.outcome) << codeOf(c.refusal) << " " << c.references;
  }
}

// A user's reasons that the machine-wide answer does not give.
TEST(FolderViews, AUsersOwnReasons) {
  const Reason machineWide{Kind::why_luaOn, Effect::kAllows, {"1"}};
  const Reason own{Kind::why_adminUser, Effect::kPrevents, {"RUNASADMIN"}};
  const Judgement machine{Answer::kYes, {machineWide}};
  const struct {
    const char* name;
    Judgement user;
    std::vector<std::string> facts;
  } cases[] = {
      {"the same answer", {Answer::kYes, {machineWide, own}}, {}},
      {"another answer through the user's settings", {Answer::kNo, {machineWide, own}}, {"adminUser"}},
      {"another answer, no setting of the user's own", {Answer::kUnknown, {machineWide}}, {"luaOn"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> facts;
    for (const Reason& reason : ownReasons(c.user, machine)) facts.push_back(std::string(reason.fact()));
    EXPECT_EQ(facts, c.facts) << c.name;
  }
}

// A template whose only reference is in a letter case the rewrite leaves
// alone: Apply Fix without --if-needed rewrites it all the same.
std::string capitalsOnly(std::string_view salt) {
  test::ZipSpec archive;
  archive.entries = {test::zipEntry("layout.xml", "<font name=\"CALIBRI\"/>" + std::string(salt))};
  return test::buildZip(archive);
}

std::string applyRun(const ApplyOptions& options = {}) {
  ApplyRecord record;
  const Result<Message> report = applyFontmend(nullptr, record, options);
  EXPECT_TRUE(report) << i18n::say(report.error());
  return record.backupFolder;
}

std::vector<FixFinding> findings(const Install& install) {
  std::vector<FixFinding> out;
  for (const FixFact& fact : checkFix(install.root()).findings) out.push_back(fact.finding);
  return out;
}

// verify is fixed exactly when Apply Fix --if-needed writes nothing, and
// one --if-needed brings the folder there.
TEST(FolderViews, VerifyAndApplyIfNeededAgreeInOneRound) {
  const struct {
    const char* name;
    bool capitals;                            // every template holds only references left alone
    std::vector<std::string> stillRewritten;  // cut off with these swapped
  } cases[] = {
      {"other letter cases, cut off after both swaps", true, {"a.tpf", "b.tpf"}},
      {"other letter cases, cut off after one swap", true, {"a.tpf"}},
      {"other letter cases, cut off before any swap", true, {}},
      {"references to replace, cut off after one swap", false, {"a.tpf"}},
  };
  const ApplyOptions ifNeeded{true};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    install.addTemplateBytes("a.tpf", c.capitals ? capitalsOnly("a") : test::templateBytes(2, "a"));
    install.addTemplateBytes("b.tpf", c.capitals ? capitalsOnly("b") : test::templateBytes(1, "b"));
    const std::string cut = applyRun();
    test::cutOff(install, cut, c.stillRewritten);
    const std::vector<FixFinding> found = findings(install);
    EXPECT_NE(std::find(found.begin(), found.end(), FixFinding::kUnfinishedRun), found.end());

    const auto before = install.snapshot();
    ApplyRecord record;
    const Result<Message> report = applyFontmend(nullptr, record, ifNeeded);
    ASSERT_TRUE(report) << i18n::say(report.error());
    EXPECT_NE(install.snapshot(), before) << "the undo wrote nothing";
    EXPECT_FALSE(isUnfinishedRun(cut));
    if (c.capitals) {
      EXPECT_EQ(record.outcome, "noNeed");
      EXPECT_NE(i18n::say(report.value()).find(nativePathText(cut)), std::string::npos)
          << i18n::say(report.value());
    } else {
      EXPECT_EQ(record.outcome, "fixDone");
    }
    EXPECT_EQ(findings(install), std::vector<FixFinding>{});
    // Fixed: a further round writes nothing.
    const auto settled = install.snapshot();
    EXPECT_EQ(applyRun(ifNeeded), "");
    EXPECT_EQ(install.snapshot(), settled);
  }
}

TEST(FolderViews, ARunningOperationIsRunningInEveryView) {
  Install install;
  install.addTemplate("a.tpf", 2);
  const std::string done = applyRun();
  // The folder a run at work fills: a journal and no manifest.
  const std::string filling =
      joinPath(install.backupRoot(), baseName(done).substr(0, 17) + "29991231_235959");
  writeFile(joinPath(filling, "apply.journal"), "");
  {
    Result<FolderLock> held = FolderLock::take(install.root(), "LIS.exe");
    ASSERT_TRUE(held);
    ASSERT_TRUE(operationRunning(install.root()));
    EXPECT_EQ(findings(install), std::vector<FixFinding>{FixFinding::kOperationRunning});
    const ChangeRecord record = gatherChangeRecord(install.root(), baseName(filling)).value();
    EXPECT_TRUE(record.operationRunning);
    EXPECT_EQ(record.backup.verdict.kind, VerdictKind::kRunning);
  }
  EXPECT_EQ(findings(install), std::vector<FixFinding>{FixFinding::kUnfinishedRun});
}

// A template the lab edited between two runs: Restore gives back the lab's
// version, and the record calls that the template's original and proves
// the template against the later run's copy.
TEST(FolderViews, TheRecordsOriginalsAreWhatRestorePutsBack) {
  Install install;
  install.addTemplate("A.tpf", 2);
  install.addTemplate("B.tpf", 1);
  const std::string vendorB = fileHash(install.templatePath("B.tpf")).value();
  const std::string first = applyRun();
  writeFile(install.templatePath("A.tpf"), test::templateBytes(3, "edited by the lab"));
  const std::string labA = fileHash(install.templatePath("A.tpf")).value();
  const std::string second = applyRun();

  const ChangeRecord record = gatherChangeRecord(install.root(), std::nullopt).value();
  EXPECT_TRUE(record.changeInForce);
  EXPECT_TRUE(record.allProven());
  EXPECT_TRUE(record.restoreUsable());
  ASSERT_EQ(record.templates.size(), 2u);
  for (const RecordedTemplate& t : record.templates) {
    EXPECT_EQ(t.state, TemplateState::kRewritten) << t.name;
    EXPECT_EQ(t.proven, std::optional<bool>(true))
        << t.name << ": " << i18n::say(t.firstDifference.value_or(Message()));
  }
  EXPECT_EQ(record.templates[0].original, labA);
  EXPECT_EQ(record.templates[0].rewrittenBy, std::vector<std::string>{second});
  EXPECT_EQ(record.templates[1].original, vendorB);
  // B's chain reaches the first run, A's starts at the lab's version.
  EXPECT_EQ(record.templates[1].rewrittenBy.back(), first);

  ASSERT_TRUE(restoreFontmend());
  for (const RecordedTemplate& t : record.templates) {
    EXPECT_EQ(fileHash(install.templatePath(t.name)).value(), t.original) << t.name;
  }
  // After the complete Restore no change is in force: the record names the
  // backup whose copies Restore put back.
  const ChangeRecord after = gatherChangeRecord(install.root(), std::nullopt).value();
  EXPECT_FALSE(after.changeInForce);
  EXPECT_EQ(after.backupFolder, first);
  EXPECT_EQ(after.runs.size(), 2u);
  EXPECT_FALSE(after.restoreUsable());
  for (const RecordedTemplate& t : after.templates) EXPECT_EQ(t.state, TemplateState::kOriginal) << t.name;
  EXPECT_TRUE(after.allProven());
}

// A vendor update and a run within the same second as the run before it:
// the record is of the run Restore undoes, whatever the folders' names say.
TEST(FolderViews, TheRecordFollowsTimeAndCoreFilesNotFolderNames) {
  Install install;
  install.addTemplateBytes("A.tpf", test::stubbornTemplate("a"));
  const std::string older = applyRun();
  const std::string olderPrefix = baseName(older).substr(0, 17);
  // An update whose fingerprint's prefix sorts before the older one's, so
  // that the older folder's name is the greater.
  std::string update = "MZ lis program, updated";
  for (int i = 0; fingerprintPrefix(coreFingerprint(install.root()).value()) >= olderPrefix; ++i) {
    ASSERT_LT(i, 1000);
    writeFile(joinPath(install.root(), "LIS.exe"), update + std::to_string(i));
  }
  const std::string newer = applyRun();
  // The two runs in the same second.
  PatchManifest manifest = readManifest(older).value();
  manifest.Created = readManifest(newer).value().Created;
  const std::string sameSecond = joinPath(install.backupRoot(), olderPrefix + baseName(newer).substr(17));
  ASSERT_TRUE(renameReplace(older, sameSecond));
  ASSERT_TRUE(writeManifest(sameSecond, manifest));
  ASSERT_GT(baseName(sameSecond), baseName(newer));

  const ChangeRecord record = gatherChangeRecord(install.root(), std::nullopt).value();
  EXPECT_EQ(record.backupFolder, newer);
  EXPECT_TRUE(record.restoreUsable());
  RestoreRecord restored;
  ASSERT_TRUE(restoreFontmend(nullptr, restored));
  EXPECT_EQ(restored.backupFolder, newer);
}

// The verdict of each folder is true of that folder, and the same in the
// listing and the record.
TEST(FolderViews, EachFoldersVerdictNamesWhatIsTrueOfIt) {
  const struct {
    const char* name;
    std::function<void(const Install&, const std::vector<std::string>&)> change;
    std::vector<VerdictKind> verdicts;  // backups, newest first as listed
    RestoreRefusal refusal;
  } cases[] = {
      {"the older folder renamed old_...",
       [](const Install& install, const std::vector<std::string>& runs) {
         ASSERT_TRUE(renameReplace(runs[0], joinPath(install.backupRoot(), "old_" + baseName(runs[0]))));
       },
       {VerdictKind::kUsable, VerdictKind::kNotBackupName},
       RestoreRefusal::kNone},
      {"the older folder under another fingerprint's prefix",
       [](const Install& install, const std::vector<std::string>& runs) {
         ASSERT_TRUE(renameReplace(
             runs[0], joinPath(install.backupRoot(), "0000000000000000" + baseName(runs[0]).substr(16))));
       },
       {VerdictKind::kUsable, VerdictKind::kOtherCoreFiles},
       RestoreRefusal::kNone},
      {"the older folder's copy damaged, its recovery data mends it",
       [](const Install&, const std::vector<std::string>& runs) {
         writeFile(joinPath(runs[0], "A.tpf"), "damaged");
       },
       {VerdictKind::kUsable, VerdictKind::kChained},
       RestoreRefusal::kNone},
      {"the older folder's copy damaged, no recovery data",
       [](const Install&, const std::vector<std::string>& runs) {
         test::removeRecoveryData(runs[0]);
         writeFile(joinPath(runs[0], "A.tpf"), "damaged");
       },
       {VerdictKind::kOlderCopyUnusable, VerdictKind::kCopyDamaged},
       RestoreRefusal::kCopyUnusable},
      {"the older folder's copy gone, no recovery data",
       [](const Install&, const std::vector<std::string>& runs) {
         test::removeRecoveryData(runs[0]);
         ASSERT_TRUE(removePath(joinPath(runs[0], "A.tpf")));
       },
       {VerdictKind::kOlderCopyUnusable, VerdictKind::kCopyMissing},
       RestoreRefusal::kCopyUnusable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    install.addTemplateBytes("A.tpf", test::stubbornTemplate("a"));
    std::vector<std::string> runs{applyRun()};
    runs.push_back(applyRun());
    c.change(install, runs);
    const RestorePlan plan = planRestore(install.root()).value();
    std::vector<VerdictKind> verdicts;
    for (const JudgedBackup& backup : plan.backups) {
      verdicts.push_back(backup.verdict.kind);
      const ChangeRecord record = gatherChangeRecord(install.root(), baseName(backup.folder)).value();
      EXPECT_EQ(record.backup.verdict.kind, backup.verdict.kind) << backup.folder;
      EXPECT_EQ(record.restoreUsable(), backup.restoreUses || backup.passedThrough) << backup.folder;
    }
    std::sort(verdicts.begin(), verdicts.end(), [](VerdictKind a, VerdictKind b) { return a < b; });
    std::vector<VerdictKind> expected = c.verdicts;
    std::sort(expected.begin(), expected.end(), [](VerdictKind a, VerdictKind b) { return a < b; });
    EXPECT_EQ(verdicts, expected);
    EXPECT_EQ(plan.refusal, c.refusal);
    for (const JudgedBackup& backup : plan.backups) {
      if (backup.verdict.kind == VerdictKind::kOlderCopyUnusable) {
        EXPECT_EQ(backup.verdict.through, runs[0]);
        EXPECT_EQ(backup.verdict.detail, "A.tpf");
      }
      if (backup.verdict.kind == VerdictKind::kCopyDamaged ||
          backup.verdict.kind == VerdictKind::kCopyMissing) {
        EXPECT_EQ(backup.folder, runs[0]);
        EXPECT_EQ(backup.verdict.detail, "A.tpf");
      }
    }
    // What Restore then does.
    const auto before = install.snapshot();
    RestoreRecord restored;
    const Result<Message> outcome = restoreFontmend(nullptr, restored);
    EXPECT_EQ(static_cast<bool>(outcome), !plan.refuses());
    EXPECT_EQ(restored.backupFolder, plan.uses);
    if (plan.refuses()) {
      EXPECT_EQ(install.snapshot(), before);
    }
  }
}

}  // namespace
}  // namespace fm::engine
