// The change record of an Apply Fix run: what it says of a finished run, of
// the templates after what users do to them later, of a run that was cut
// off, and the runs it cannot record. It reads only.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/install/checks.h"
#include "engine/operations/operations.h"
#include "engine/report/change_record.h"
#include "engine/rewrite/templates.h"
#include "fontmend/version.h"
#include "i18n/say.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/sha256.h"
#include "tests/support/install.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

namespace fm::engine {
namespace {

using test::Install;
using test::readFile;
using test::writeFile;

// A layout naming each spelling of the chain and one the chain leaves alone:
// "Calibri Light" once, "Calibri" twice, "calibri light" never, "calibri"
// once, "CALIBRI" once.
std::string spellingsTemplate() {
  test::ZipSpec archive;
  archive.entries = {
      test::zipEntry("layout.xml",
                     "<r><f a=\"Calibri Light\"/><f a=\"CALIBRI\"/><f a=\"Calibri\"/><f a=\"calibri\"/>"
                     "<f a=\"Calibri\"/></r>"),
      test::zipEntry("plain.xml", "<r><f a=\"Arial\"/></r>"),
      test::zipEntry("logo.bin", std::string(300, 'L'), 0),
  };
  return test::buildZip(archive);
}

// An installation with two templates after one Apply Fix.
struct Applied {
  Install install;
  std::string folder;  // the run's backup folder

  Applied() {
    install.addTemplateBytes("Mixed.tpf", spellingsTemplate());
    install.addTemplate("Plain.tpf", 2);
    ApplyRecord record;
    Result<Message> report = applyFontmend(nullptr, record);
    EXPECT_TRUE(report) << i18n::say(report.error());
    folder = record.backupFolder;
  }

  ChangeRecord gather(const std::optional<std::string>& name = std::nullopt) const {
    Result<ChangeRecord> record = gatherChangeRecord(install.root(), name);
    EXPECT_TRUE(record) << i18n::say(record.error());
    return record ? record.value() : ChangeRecord{};
  }
};

const RecordedTemplate& find(const ChangeRecord& record, std::string_view name) {
  for (const RecordedTemplate& t : record.templates)
    if (t.name == name) return t;
  ADD_FAILURE() << "no template " << name;
  static const RecordedTemplate none;
  return none;
}

// Where and by whom the record was made, and the folder's real path however
// the folder was given (the platform's answers, which its own tests hold
// against the system's).
TEST(ChangeRecord, NamesThePcTheAccountAndTheFoldersRealPath) {
  Applied applied;
  const std::string root = applied.install.root();
  const ChangeRecord record = applied.gather();
  EXPECT_EQ(record.root, root);
  EXPECT_FALSE(record.computer.empty());
  EXPECT_EQ(record.computer, computerName());
  EXPECT_FALSE(record.account.empty());
  EXPECT_EQ(record.account, userName());
  ASSERT_TRUE(realPath(root));
  EXPECT_EQ(record.realRoot, realPath(root).value());

  const std::string dotted = root + "\\files\\.\\template\\..\\..";
  const Result<ChangeRecord> viaDots = gatherChangeRecord(dotted, std::nullopt);
  ASSERT_TRUE(viaDots) << i18n::say(viaDots.error());
  EXPECT_EQ(viaDots.value().root, dotted);
  EXPECT_EQ(viaDots.value().realRoot, record.realRoot);
  EXPECT_EQ(viaDots.value().backupFolder, record.backupFolder);
}

TEST(ChangeRecord, AFinishedRunIsProvenWithTheCountsAndSamplesOfEachSpelling) {
  Applied applied;
  const auto before = applied.install.snapshot();
  const ChangeRecord record = applied.gather();
  EXPECT_EQ(applied.install.snapshot(), before);  // reads only

  EXPECT_EQ(record.backupFolder, applied.folder);
  EXPECT_TRUE(record.finished);
  EXPECT_EQ(record.toolVersion, kVersion);
  EXPECT_FALSE(record.created.empty());
  Result<std::string> fingerprint = coreFingerprint(applied.install.root());
  ASSERT_TRUE(fingerprint);
  EXPECT_EQ(record.coreFingerprint, fingerprint.value());
  EXPECT_TRUE(record.coreMatches);
  EXPECT_FALSE(record.realRoot.empty());
  ASSERT_EQ(record.templates.size(), 2u);
  for (const RecordedTemplate& t : record.templates) {
    EXPECT_EQ(t.state, TemplateState::kRewritten) << t.name;
    EXPECT_EQ(t.proven, std::optional<bool>(true)) << t.name;
    EXPECT_EQ(t.current, std::optional<std::string>(t.patched)) << t.name;
    EXPECT_TRUE(t.copyIntact) << t.name;
    EXPECT_FALSE(t.firstDifference) << t.name;
  }
  EXPECT_TRUE(record.allProven());
  EXPECT_TRUE(record.restoreUsable());
  EXPECT_EQ(record.backup.verdict.kind, VerdictKind::kUsable);
  EXPECT_TRUE(record.backup.restoreUses);

  const RecordedTemplate& mixed = find(record, "Mixed.tpf");
  ASSERT_TRUE(mixed.facts);
  EXPECT_EQ(mixed.facts->replaced, (std::array<std::int64_t, 4>{1, 2, 0, 1}));
  EXPECT_EQ(mixed.facts->leftAlone, 1);
  EXPECT_EQ(mixed.facts->changedEntries, std::vector<std::string>{"layout.xml"});
  // First the first replacement of each spelling, in file order, then the
  // next ones; each at its offset in the entry's text, with the text around
  // it as it stood before the chain.
  const std::string layout =
      "<r><f a=\"Calibri Light\"/><f a=\"CALIBRI\"/><f a=\"Calibri\"/><f a=\"calibri\"/><f "
      "a=\"Calibri\"/></r>";
  const std::size_t second = layout.find("\"Calibri\"") + 1, third = layout.find("calibri"),
                    last = layout.rfind("Calibri");
  ASSERT_EQ(mixed.facts->samples.size(), 4u);
  const std::vector<std::pair<std::string, std::size_t>> seen = {
      {mixed.facts->samples[0].spelling, mixed.facts->samples[0].offset},
      {mixed.facts->samples[1].spelling, mixed.facts->samples[1].offset},
      {mixed.facts->samples[2].spelling, mixed.facts->samples[2].offset},
      {mixed.facts->samples[3].spelling, mixed.facts->samples[3].offset}};
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::size_t>>{
                      {"Calibri Light", 9}, {"Calibri", second}, {"calibri", third}, {"Calibri", last}}));
  EXPECT_EQ(mixed.facts->samples[0].entry, "layout.xml");
  EXPECT_EQ(mixed.facts->samples[0].before, "<r><f a=\"");
  EXPECT_EQ(mixed.facts->samples[0].after.rfind("\"/><f a=\"CALIBRI\"/>", 0), 0u);
  // Before the chain: the text before "calibri" still reads "Calibri", not "Arial".
  EXPECT_EQ(mixed.facts->samples[2].before, layout.substr(third - 32, 32));
  const RecordedTemplate& plain = find(record, "Plain.tpf");
  ASSERT_TRUE(plain.facts);
  EXPECT_EQ(plain.facts->replaced, (std::array<std::int64_t, 4>{0, 2, 0, 0}));
}

// What users do after the run, and what the record then says of the
// template Plain.tpf and of the backup.
TEST(ChangeRecord, TheTemplatesAsTheyStandNow) {
  struct Case {
    const char* what;
    std::function<void(Applied&)> change;
    TemplateState state;
    VerdictKind verdict;
    const char* detail;
  };
  const Case cases[] = {
      {"after Restore", [](Applied&) { ASSERT_TRUE(restoreFontmend()); }, TemplateState::kOriginal,
       VerdictKind::kRestored, ""},
      {"edited since",
       [](Applied& a) { writeFile(a.install.templatePath("Plain.tpf"), test::templateBytes(5, "edited")); },
       TemplateState::kChanged, VerdictKind::kTemplateChanged, "Plain.tpf"},
      // The exact rewrite of another original: a valid rewrite, not this
      // run's.
      {"the rewrite of another original",
       [](Applied& a) {
         const std::string other = a.install.templatePath("Other.tpf");
         writeFile(other, test::templateBytes(3, "another"));
         ASSERT_TRUE(patchTemplate(other, a.install.templatePath("Plain.tpf")));
         ASSERT_TRUE(removePath(other));
       },
       TemplateState::kChanged, VerdictKind::kTemplateChanged, "Plain.tpf"},
      {"deleted", [](Applied& a) { ASSERT_TRUE(removePath(a.install.templatePath("Plain.tpf"))); },
       TemplateState::kMissing, VerdictKind::kTemplateMissing, "Plain.tpf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Applied applied;
    c.change(applied);
    const ChangeRecord record = applied.gather();
    const RecordedTemplate& plain = find(record, "Plain.tpf");
    EXPECT_EQ(plain.state, c.state);
    EXPECT_FALSE(plain.proven);  // only a template in its rewritten state is proven
    EXPECT_EQ(plain.current.has_value(), c.state != TemplateState::kMissing);
    ASSERT_TRUE(plain.facts);  // from the backup copy, whatever the template holds now
    EXPECT_EQ(plain.facts->totalReplaced(), 2);
    EXPECT_EQ(record.backup.verdict.kind, c.verdict);
    EXPECT_EQ(record.backup.verdict.detail, c.detail);
    EXPECT_FALSE(record.restoreUsable());
    EXPECT_TRUE(record.allProven());
  }
}

// A backup copy damaged after the run: the template in place still has the
// rewrite's digest, but it is no longer the rewrite of the copy. Its
// recovery data can mend it, which the record shows; without it the backup
// cannot be used.
TEST(ChangeRecord, ARewrittenTemplateWhoseCopyWasDamagedIsNotProven) {
  Applied applied;
  const std::string copy = joinPath(applied.folder, "Plain.tpf");
  std::string bytes = readFile(copy);
  const std::size_t at = bytes.find(std::string(100, '\x42'));  // in the stored image's data
  ASSERT_NE(at, std::string::npos);
  bytes[at + 50] = 'C';
  writeFile(copy, bytes);

  const ChangeRecord record = applied.gather();
  const RecordedTemplate& plain = find(record, "Plain.tpf");
  EXPECT_EQ(plain.state, TemplateState::kRewritten);
  EXPECT_EQ(plain.proven, std::optional<bool>(false));
  ASSERT_TRUE(plain.firstDifference);
  EXPECT_FALSE(plain.firstDifference->empty());
  EXPECT_FALSE(plain.copyIntact);
  EXPECT_EQ(find(record, "Mixed.tpf").proven, std::optional<bool>(true));
  EXPECT_FALSE(record.allProven());
  EXPECT_EQ(record.backup.verdict.kind, VerdictKind::kUsable);
  EXPECT_EQ(record.backup.recovery, RecoveryState::kMendable);
  EXPECT_EQ(record.backup.damaged, std::vector<std::string>{"Plain.tpf"});

  test::removeRecoveryData(applied.folder);
  const ChangeRecord without = applied.gather();
  EXPECT_EQ(without.backup.verdict.kind, VerdictKind::kCopyDamaged);
  EXPECT_EQ(without.backup.recovery, RecoveryState::kNone);
  EXPECT_FALSE(without.restoreUsable());
}

TEST(ChangeRecord, ARunThatWasCutOffShowsWhatItSwappedAndWhatIsBack) {
  Applied applied;
  test::cutOff(applied.install, applied.folder, {"Mixed.tpf"});
  const auto before = applied.install.snapshot();
  const ChangeRecord record = applied.gather(baseName(applied.folder));
  EXPECT_EQ(applied.install.snapshot(), before);  // nothing undone by the record

  EXPECT_FALSE(record.finished);
  EXPECT_TRUE(record.coreFingerprint.empty());
  EXPECT_TRUE(record.coreMatches);
  ASSERT_EQ(record.templates.size(), 2u);
  EXPECT_EQ(find(record, "Mixed.tpf").state, TemplateState::kRewritten);
  EXPECT_EQ(find(record, "Mixed.tpf").proven, std::optional<bool>(true));
  EXPECT_EQ(find(record, "Plain.tpf").state, TemplateState::kOriginal);
  EXPECT_FALSE(find(record, "Plain.tpf").proven);
  EXPECT_EQ(record.backup.verdict.kind, VerdictKind::kUnfinished);
  EXPECT_EQ(record.backup.stillRewritten, 1);
  EXPECT_TRUE(record.restoreUsable());  // Restore undoes it first

  // Not a finished run: without a name there is nothing to record.
  Result<ChangeRecord> newest = gatherChangeRecord(applied.install.root(), std::nullopt);
  ASSERT_FALSE(newest);
  EXPECT_EQ(codeOf(newest.error().kind()), "recordNoBackup");
}

TEST(ChangeRecord, TheNewestFinishedRunOrTheOneNamedInEitherStore) {
  Applied applied;
  ApplyRecord second;
  ASSERT_TRUE(applyFontmend(nullptr, second));  // Mixed.tpf keeps CALIBRI: a second run
  EXPECT_EQ(applied.gather().backupFolder, second.backupFolder);
  EXPECT_EQ(applied.gather(baseName(applied.folder)).backupFolder, applied.folder);

  // The first run moved to the older store: found there by its name.
  const std::string moved = joinPath(applied.install.olderBackupRoot(), baseName(applied.folder));
  ASSERT_TRUE(makeDirs(applied.install.olderBackupRoot()));
  ASSERT_TRUE(renameReplace(applied.folder, moved));
  const ChangeRecord record = applied.gather(baseName(applied.folder));
  EXPECT_EQ(record.backupFolder, moved);
  EXPECT_EQ(record.backup.verdict.kind, VerdictKind::kChained);
}

// The change in force, as users leave it: the record without a name covers
// every run that Restore would undo, proves the templates against the
// vendor's originals through each rewrite, and counts on the originals.
TEST(ChangeRecord, TheChangeInForceIsProvenAgainstTheVendorsOriginals) {
  struct Case {
    const char* what;
    std::vector<const char*> steps;  // apply, restore, cut (the last run cut off, Mixed.tpf swapped)
    std::size_t runs;                // runs recorded
  };
  const Case cases[] = {
      {"apply twice", {"apply", "apply"}, 2},
      {"apply three times", {"apply", "apply", "apply"}, 3},
      {"apply, restore, apply: a new change in force", {"apply", "restore", "apply"}, 1},
      {"apply, then a second run cut off", {"apply", "apply", "cut"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install install;
    install.addTemplateBytes("Mixed.tpf", spellingsTemplate());
    install.addTemplateBytes("Stubborn.tpf", test::stubbornTemplate("s"));
    const std::string vendorMixed = install.read("Mixed.tpf"), vendorStubborn = install.read("Stubborn.tpf");
    std::string last;
    for (const std::string step : c.steps) {
      if (step == "restore") {
        ASSERT_TRUE(restoreFontmend());
        continue;
      }
      if (step == "cut") {
        test::cutOff(install, last, {"Mixed.tpf"});
        continue;
      }
      ApplyRecord applied;
      ASSERT_TRUE(applyFontmend(nullptr, applied));
      last = applied.backupFolder;
    }
    const auto before = install.snapshot();
    Result<ChangeRecord> gathered = gatherChangeRecord(install.root(), std::nullopt);
    ASSERT_TRUE(gathered) << i18n::say(gathered.error());
    EXPECT_EQ(install.snapshot(), before);  // reads only
    const ChangeRecord& record = gathered.value();
    EXPECT_EQ(record.runs.size(), c.runs);
    EXPECT_TRUE(record.allProven());
    for (const auto& [name, vendor] :
         {std::pair{"Mixed.tpf", vendorMixed}, std::pair{"Stubborn.tpf", vendorStubborn}}) {
      const RecordedTemplate& t = find(record, name);
      // The vendor's original and the counts on it.
      Sha256 sha;
      sha.update(vendor);
      EXPECT_EQ(t.original, sha.finishHex().value()) << name;
      ASSERT_TRUE(t.facts) << name << i18n::say(t.factsError);
      test::TempDir dir;
      writeFile(dir / "vendor.tpf", vendor);
      const Result<RewriteFacts> onVendor = rewriteFacts(dir / "vendor.tpf");
      ASSERT_TRUE(onVendor);
      EXPECT_EQ(t.facts->replaced, onVendor.value().replaced) << name;
      EXPECT_EQ(t.facts->leftAlone, onVendor.value().leftAlone) << name;
      if (t.state == TemplateState::kRewritten) {
        EXPECT_EQ(t.proven, std::optional<bool>(true))
            << name << " " << i18n::say(t.firstDifference.value_or(Message()));
        EXPECT_EQ(t.rewrittenBy.size(), c.runs) << name;
      }
    }
  }
}

// A copy in the middle of the chain that is not what its run rewrote: the
// template now is not proven against the vendor's original.
TEST(ChangeRecord, AChangeInForceWithADamagedLinkIsNotProven) {
  Install install;
  install.addTemplateBytes("Stubborn.tpf", test::stubbornTemplate("s"));
  ApplyRecord first, second;
  ASSERT_TRUE(applyFontmend(nullptr, first));
  ASSERT_TRUE(applyFontmend(nullptr, second));
  // The second run's copy (the first run's rewrite) replaced by another,
  // valid archive, its digest recorded where the manifests expect it.
  const std::string copy = joinPath(second.backupFolder, "Stubborn.tpf");
  const std::string other = test::stubbornTemplate("t");
  writeFile(copy, other);
  Result<ChangeRecord> record = gatherChangeRecord(install.root(), std::nullopt);
  ASSERT_TRUE(record);
  // The template now is the second run's rewrite of a copy that is no
  // longer what that run rewrote.
  const RecordedTemplate& t = find(record.value(), "Stubborn.tpf");
  EXPECT_EQ(record.value().runs.size(), 2u);
  EXPECT_EQ(t.proven, std::optional<bool>(false));
  EXPECT_FALSE(t.copyIntact);
}

TEST(ChangeRecord, RunsItCannotRecord) {
  Applied applied;
  const std::string store = applied.install.backupRoot();
  writeFile(joinPath(store, "unusable", "manifest.json"), "{\"templates\": 1}");
  ASSERT_TRUE(makeDirs(joinPath(store, "empty")));
  const struct {
    std::optional<std::string> name;
    const char* key;
  } cases[] = {
      {"..", "recordBadName"},
      {"a\\b", "recordBadName"},
      {"a/b", "recordBadName"},
      {"C:x", "recordBadName"},
      {"", "recordBadName"},
      {"nothing_here", "recordNotFound"},
      {"unusable", "recordUnusableManifest"},
      {"empty", "recordNoManifest"},
  };
  for (const auto& c : cases) {
    Result<ChangeRecord> record = gatherChangeRecord(applied.install.root(), c.name);
    ASSERT_FALSE(record) << *c.name;
    EXPECT_EQ(codeOf(record.error().kind()), c.key) << *c.name;
  }
  Install fresh;
  Result<ChangeRecord> none = gatherChangeRecord(fresh.root(), std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(codeOf(none.error().kind()), "recordNoBackup");
}

}  // namespace
}  // namespace fm::engine
