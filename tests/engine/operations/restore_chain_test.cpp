// Restore after the sequences of runs that users make: Apply Fix several
// times in a row (each run backs up the rewrites of the run before), Restore
// in between, templates edited in between, backups in both stores, and the
// manifests of earlier versions of the tool.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/backup/backup_store.h"
#include "engine/backup/backup_verdict.h"
#include "engine/install/checks.h"
#include "engine/operations/operations.h"
#include "i18n/catalogue.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tests/support/install.h"
#include "tests/support/zip_builder.h"

namespace fm::engine {
namespace {

using test::Install;
using test::readFile;
using test::stubbornTemplate;
using test::writeFile;

using Snapshot = std::vector<std::pair<std::string, std::string>>;

// An archive without entries: its rewrite is byte for byte the original.
std::string emptyArchive() { return test::buildZip({}); }

// The templates of the folder with their content.
Snapshot templates(const Install& install) {
  Snapshot files;
  for (const auto& file : install.snapshot()) {
    if (file.first.rfind("files\\template\\", 0) == 0 && file.first.back() != '\\') files.push_back(file);
  }
  return files;
}

// A step of a sequence; the steps see the backup folders made so far.
struct Sequence {
  Install& install;
  std::vector<std::string> runs;  // backup folder of each Apply Fix, in order

  void apply() {
    ApplyRecord record;
    Result<Message> report = applyFontmend(nullptr, record);
    ASSERT_TRUE(report) << i18n::say(report.error());
    ASSERT_EQ(record.outcome, "fixDone");
    runs.push_back(record.backupFolder);
  }
  void restore() {
    Result<Message> report = restoreFontmend();
    ASSERT_TRUE(report) << i18n::say(report.error());
  }
  void edit() { writeFile(install.templatePath("a.tpf"), stubbornTemplate("edited by hand")); }
  // The newest backup goes to the older store, as an earlier version of the
  // tool kept its backups.
  void moveToOlderStore() {
    ASSERT_TRUE(makeDirs(install.olderBackupRoot()));
    const std::string moved = joinPath(install.olderBackupRoot(), baseName(runs.back()));
    ASSERT_TRUE(renameReplace(runs.back(), moved));
    runs.back() = moved;
  }
};

TEST(RestoreChain, OneRestoreGivesTheTemplatesFromBeforeTheRunsItUndoes) {
  // kMark: the templates Restore is to give back; kMarkEdited: after an
  // edit, a.tpf's part of them (the other templates' chains go on). kAdd
  // adds a template, which is to come back as it was added; kCutRestore is a
  // Restore cut off after it put a.tpf back.
  enum Step { kApply, kRestore, kEdit, kMoveToOlderStore, kMark, kMarkEdited, kAdd, kCutRestore };
  const struct {
    const char* name;
    std::vector<Step> steps;  // kMark: the templates Restore is to give back
    std::size_t source;       // the run whose backup copies come back
    std::vector<std::size_t> passedThrough;
  } cases[] = {
      {"one run", {kMark, kApply}, 0, {}},
      {"two runs in a row", {kMark, kApply, kApply}, 0, {1}},
      {"three runs in a row", {kMark, kApply, kApply, kApply}, 0, {2, 1}},
      {"a Restore between two runs", {kMark, kApply, kRestore, kApply}, 1, {}},
      {"a Restore, then two runs", {kMark, kApply, kRestore, kApply, kApply}, 1, {2}},
      {"a template edited between two runs", {kMark, kApply, kEdit, kMarkEdited, kApply}, 0, {1}},
      {"a chain across both stores", {kMark, kApply, kMoveToOlderStore, kApply, kApply}, 0, {2, 1}},
      {"a template added between two runs", {kMark, kApply, kAdd, kApply}, 0, {1}},
      {"a chained Restore cut off, then a run", {kMark, kApply, kApply, kCutRestore, kApply}, 0, {2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    install.addTemplateBytes("a.tpf", stubbornTemplate("a"));
    install.addTemplateBytes("b.tpf", stubbornTemplate("b"));
    install.addTemplateBytes("Empty.tpf", emptyArchive());
    Sequence sequence{install, {}};
    Snapshot expected;
    for (const Step step : c.steps) {
      switch (step) {
        case kApply:
          sequence.apply();
          break;
        case kRestore:
          sequence.restore();
          break;
        case kEdit:
          sequence.edit();
          break;
        case kMoveToOlderStore:
          sequence.moveToOlderStore();
          break;
        case kMark:
          expected = templates(install);
          break;
        case kAdd:
          install.addTemplateBytes("c.tpf", stubbornTemplate("c"));
          expected.emplace_back("files\\template\\c.tpf", install.read("c.tpf"));
          std::sort(expected.begin(), expected.end());
          break;
        case kCutRestore:
          for (const auto& file : expected) {
            if (file.first == "files\\template\\a.tpf") writeFile(install.templatePath("a.tpf"), file.second);
          }
          break;
        case kMarkEdited:
          for (auto& file : expected) {
            if (file.first == "files\\template\\a.tpf") file.second = install.read("a.tpf");
          }
          break;
      }
      if (::testing::Test::HasFatalFailure()) return;
    }

    RestoreRecord record;
    Result<Message> report = restoreFontmend(nullptr, record);
    ASSERT_TRUE(report) << i18n::say(report.error());
    EXPECT_EQ(templates(install), expected);
    EXPECT_EQ(record.backupFolder, sequence.runs[c.source]);
    EXPECT_EQ(i18n::say(report.value()),
              i18n::fill(i18n::tr(i18n::Key::restoreDone), {nativePathText(sequence.runs[c.source])}));
    std::vector<std::string> passed;
    for (const std::size_t run : c.passedThrough) passed.push_back(sequence.runs[run]);
    EXPECT_EQ(record.passedThrough, passed);

    // Nothing is left to restore: every backup says so, and a second
    // Restore writes nothing.
    const std::string fingerprint = coreFingerprint(install.root()).value();
    const std::vector<std::string> candidates = candidateFolders(install.root(), fingerprint);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const std::vector<std::string> older(candidates.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                           candidates.end());
      EXPECT_NE(judgeBackup(install.root(), candidates[i], fingerprint, older).kind, VerdictKind::kUsable)
          << candidates[i];
    }
    const Snapshot before = install.snapshot();
    Result<Message> again = restoreFontmend();
    ASSERT_FALSE(again);
    EXPECT_EQ(codeOf(again.error().kind()), "restoreMismatch");
    EXPECT_EQ(install.snapshot(), before);
  }
}

TEST(RestoreChain, VerdictsAlongTheChain) {
  Install install;
  install.addTemplateBytes("a.tpf", stubbornTemplate("a"));
  install.addTemplateBytes("b.tpf", stubbornTemplate("b"));
  install.addTemplateBytes("Empty.tpf", emptyArchive());
  const Snapshot original = templates(install);
  Sequence sequence{install, {}};
  sequence.apply();
  sequence.apply();
  const std::string fingerprint = coreFingerprint(install.root()).value();
  const std::vector<std::string> candidates = candidateFolders(install.root(), fingerprint);
  ASSERT_EQ(candidates, (std::vector<std::string>{sequence.runs[1], sequence.runs[0]}));

  const Verdict newest = judgeBackup(install.root(), candidates[0], fingerprint, {candidates[1]});
  EXPECT_EQ(newest.kind, VerdictKind::kUsable);
  EXPECT_EQ(newest.chain, candidates);
  // Judged alone, the oldest backup does not fit: a.tpf holds the second
  // run's rewrite, not the first's.
  const Verdict oldest = judgeBackup(install.root(), candidates[1], fingerprint);
  EXPECT_EQ(oldest.kind, VerdictKind::kTemplateChanged);
  EXPECT_EQ(oldest.detail, "a.tpf");

  // A copy of the oldest backup damaged, and no recovery data to mend it
  // (as an earlier version made them): the chain would put it back, so the
  // newest backup does not fit either, through the older one's copy, and
  // nothing is written.
  test::removeRecoveryData(candidates[1]);
  const std::string copy = joinPath(candidates[1], "a.tpf");
  const std::string kept = readFile(copy);
  writeFile(copy, kept.substr(0, kept.size() / 2));
  const Verdict damaged = judgeBackup(install.root(), candidates[0], fingerprint, {candidates[1]});
  EXPECT_EQ(damaged.kind, VerdictKind::kOlderCopyUnusable);
  EXPECT_EQ(damaged.detail, "a.tpf");
  EXPECT_EQ(damaged.through, candidates[1]);
  EXPECT_EQ(damaged.throughCopy, CopyState::kDamaged);
  const Snapshot before = install.snapshot();
  EXPECT_EQ(codeOf(restoreFontmend().error().kind()), "restoreMismatch");
  EXPECT_EQ(install.snapshot(), before);
  writeFile(copy, kept);

  // A Restore cut off after a.tpf: the next one finishes it from the same
  // chain.
  writeFile(install.templatePath("a.tpf"), kept);
  EXPECT_EQ(judgeBackup(install.root(), candidates[0], fingerprint, {candidates[1]}).kind,
            VerdictKind::kUsable);
  ASSERT_TRUE(restoreFontmend());
  EXPECT_EQ(templates(install), original);
  EXPECT_EQ(judgeBackup(install.root(), candidates[0], fingerprint, {candidates[1]}).kind,
            VerdictKind::kRestored);
  EXPECT_EQ(judgeBackup(install.root(), candidates[1], fingerprint).kind, VerdictKind::kRestored);
}

// The older store holds the backups of earlier versions of the tool, whose
// manifests may record no "original" digests: their copies can only be
// checked for being there.
TEST(RestoreChain, ManifestsWithoutOriginalDigests) {
  const struct {
    const char* name;
    const char* original;  // the "original" member of every template, or none
    std::function<void(const std::string& copy)> damage;
    VerdictKind verdict;
  } cases[] = {
      {"no original", nullptr, nullptr, VerdictKind::kUsable},
      {"null", "null", nullptr, VerdictKind::kUsable},
      {"not a digest", "\"ABC\"", nullptr, VerdictKind::kUsable},
      {"upper-case digest", "\"E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855\"", nullptr,
       VerdictKind::kUsable},
      {"no original, copy missing", nullptr, [](const std::string& copy) { ASSERT_TRUE(removePath(copy)); },
       VerdictKind::kCopyMissing},
      {"no original, a folder in the copy's place", nullptr,
       [](const std::string& copy) {
         ASSERT_TRUE(removePath(copy));
         ASSERT_TRUE(makeDirs(copy));
       },
       VerdictKind::kCopyDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Install install;
    install.addTemplateBytes("a.tpf", stubbornTemplate("rewritten a"));
    install.addTemplateBytes("b.tpf", stubbornTemplate("rewritten b"));
    const std::string fingerprint = coreFingerprint(install.root()).value();
    const std::string folder =
        joinPath(install.olderBackupRoot(), fingerprint.substr(0, 16) + "_20200101_080000");
    ASSERT_TRUE(makeDirs(folder));
    std::string manifest = "{\"core_fingerprint\": \"" + fingerprint + "\", \"templates\": {";
    for (const char* name : {"a.tpf", "b.tpf"}) {
      writeFile(joinPath(folder, name), std::string("vendor's ") + name);
      if (name[0] == 'b') manifest += ", ";
      manifest += "\"" + std::string(name) + "\": {" +
                  (c.original ? "\"original\": " + std::string(c.original) + ", " : std::string()) +
                  "\"patched\": \"" + fileHash(install.templatePath(name)).value() + "\"}";
    }
    writeFile(joinPath(folder, "manifest.json"), manifest + "}}");
    if (c.damage) c.damage(joinPath(folder, "b.tpf"));

    const Verdict verdict = judgeBackup(install.root(), folder, fingerprint);
    EXPECT_EQ(verdict.kind, c.verdict);
    const Snapshot before = install.snapshot();
    RestoreRecord record;
    Result<Message> report = restoreFontmend(nullptr, record);
    if (c.verdict == VerdictKind::kUsable) {
      EXPECT_EQ(verdict.unverified, (std::vector<std::string>{"a.tpf", "b.tpf"}));
      ASSERT_TRUE(report) << i18n::say(report.error());
      EXPECT_EQ(record.backupFolder, folder);
      EXPECT_EQ(install.read("a.tpf"), "vendor's a.tpf");
      EXPECT_EQ(install.read("b.tpf"), "vendor's b.tpf");
    } else {
      EXPECT_EQ(verdict.detail, "b.tpf");
      ASSERT_FALSE(report);
      EXPECT_EQ(codeOf(report.error().kind()), "restoreMismatch");
      EXPECT_EQ(install.snapshot(), before);
    }
  }
}

}  // namespace
}  // namespace fm::engine
