/*
 * Exercises the backup store on disk: it derives the search roots and folder names, writes and
 * reads back manifests, and lists the backups that belong to one fingerprint. The first two tests
 * are pure text checks, while the others work in a TempDir of their own, so they share nothing but
 * the constant fingerprint. Write failures are checked by the step they name and by what remains
 * in the folder. Lookups and reads report trouble as an empty list or an empty optional, without
 * an error text.
 */
#include <gtest/gtest.h>

#include "engine/backup/backup_store.h"
#include "i18n/say.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tests/support/temp_dir.h"

namespace fm::engine {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// 64 characters, of which only the first 16 appear in folder names; the zeros after them would
// show up if more were used.
const std::string kFingerprint = "3f2a9c0d41b7e655" + std::string(48, '0');

// The offset is in minutes, so the default 480 is +08:00. It shows in created texts but not in
// folder names.
LocalTime at(int y, int mo, int d, int h, int mi, int s, int offset = 480) {
  LocalTime t;
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s, t.utcOffsetMinutes = offset;
  return t;
}

TEST(BackupStore, SearchRootsUnderTheMainFolder) {
  // The trailing separator must not be doubled in the results, and the forward slash in the next
  // call must come out as a backslash.
  const std::array<std::string, 2> roots = backupSearchRoots("D:\\LIS\\");
  EXPECT_EQ(supportRoot("D:/LIS"), "D:\\LIS\\Halvoran_LIS_Tools");
  EXPECT_EQ(roots[0], "D:\\LIS\\Halvoran_LIS_Tools\\backups\\print");
  EXPECT_EQ(roots[1], "D:\\LIS\\Halvoran_Maintenance\\backups\\print");
}

TEST(BackupStore, FolderNamesAndCreatedTexts) {
  EXPECT_EQ(backupFolderName(kFingerprint, at(2024, 3, 15, 14, 25, 7)), "3f2a9c0d41b7e655_20240315_142507");
  const std::string newYear = backupFolderName(kFingerprint, at(2025, 1, 1, 0, 0, 0));
  EXPECT_EQ(newYear, "3f2a9c0d41b7e655_20250101_000000");
  // 16 fingerprint characters, 8 for the date, 6 for the time and 2 underscores; zero padding
  // keeps the length fixed, so names of one fingerprint sort by time.
  EXPECT_EQ(newYear.size(), 32u);

  EXPECT_EQ(createdText(at(2024, 3, 15, 14, 25, 7, 480)), "2024-03-15T14:25:07+08:00");
  EXPECT_EQ(createdText(at(2024, 3, 15, 14, 25, 7, 0)), "2024-03-15T14:25:07Z");
  EXPECT_EQ(createdText(at(2024, 12, 31, 23, 59, 59, -300)), "2024-12-31T23:59:59-05:00");
  EXPECT_EQ(createdText(at(2024, 1, 2, 3, 4, 5, 330)), "2024-01-02T03:04:05+05:30");
  // -570 minutes is 9 hours 30 before UTC: the sign applies to the whole offset, and rounding the
  // hours down would wrongly give -10.
  EXPECT_EQ(createdText(at(2024, 1, 2, 3, 4, 5, -570)), "2024-01-02T03:04:05-09:30");
}

TEST(BackupStore, WriteManifestWritesTheTextAndNothingElse) {
  TempDir dir;
  PatchManifest manifest;
  manifest.ToolVersion = "1.2.0";
  manifest.CoreFingerprint = kFingerprint;
  manifest.Templates["Report1.tpf"] = {std::string(64, '1'), std::string(64, '2')};
  // With a file already in place, the write has to replace it, neither failing nor appending.
  writeFile(dir / "manifest.json", "an older, longer manifest text that must be replaced entirely");
  ASSERT_TRUE(writeManifest(dir.path(), manifest));
  EXPECT_EQ(readFile(dir / "manifest.json"), encodeManifest(manifest));
  const Result<std::vector<DirEntry>> entries = listDir(dir.path());
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries.value().size(), 1u);  // no temporary file left
}

TEST(BackupStore, WriteManifestFailureLeavesNoManifest) {
  TempDir dir;
  // A folder in manifest.json's place: the rename cannot replace it.
  ASSERT_TRUE(makeDirs(dir / "manifest.json"));
  const Status written = writeManifest(dir.path(), PatchManifest{});
  ASSERT_FALSE(written);
  // rfind with position 0 is a prefix test: the error has to name the rename, the step that failed
  // after the temporary file was written.
  EXPECT_EQ(i18n::say(written.error()).rfind("rename ", 0), 0u) << i18n::say(written.error());
  const Result<std::vector<DirEntry>> entries = listDir(dir.path());
  ASSERT_TRUE(entries);
  // The one entry left is the blocking folder itself.
  EXPECT_EQ(entries.value().size(), 1u);  // the temporary file was removed

  // Without the parent folder the write already fails at opening, so the error names another step.
  const Status missing = writeManifest(dir / "absent", PatchManifest{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(i18n::say(missing.error()).rfind("open ", 0), 0u);
}

TEST(BackupStore, CandidatesAreTheFingerprintsFoldersNewestFirst) {
  TempDir root;
  ASSERT_TRUE(makeDirs(root / "3f2a9c0d41b7e655_20240101_090000"));
  ASSERT_TRUE(makeDirs(root / "3f2a9c0d41b7e655_20240315_142507"));
  // Its date is later than the expected ones, so it would lead the list if files were not skipped.
  writeFile(root / "3f2a9c0d41b7e655_20240401_000000", "a file, not a backup");
  ASSERT_TRUE(makeDirs(root / "3F2A9C0D41B7E655_20240501_000000"));
  ASSERT_TRUE(makeDirs(root / "0000000000000000_20250101_000000"));
  // The underscore after the 16 characters is required but the stamp is not checked: this name
  // counts, the next one does not. As a prefix of the dated names it sorts last in descending
  // order.
  ASSERT_TRUE(makeDirs(root / "3f2a9c0d41b7e655_"));
  ASSERT_TRUE(makeDirs(root / "3f2a9c0d41b7e655"));
  const std::vector<std::string> names = findBackupCandidates(root.path(), kFingerprint);
  const std::vector<std::string> expected = {"3f2a9c0d41b7e655_20240315_142507",
                                             "3f2a9c0d41b7e655_20240101_090000", "3f2a9c0d41b7e655_"};
  EXPECT_EQ(names, expected);
}

TEST(BackupStore, UnlistableRootsGiveNoCandidates) {
  TempDir dir;
  // A root that is absent or is a file looks the same to the caller as one without backups.
  EXPECT_TRUE(findBackupCandidates(dir / "absent", kFingerprint).empty());
  writeFile(dir / "file", "x");
  EXPECT_TRUE(findBackupCandidates(dir / "file", kFingerprint).empty());
}

TEST(BackupStore, ReadManifestOfAFolder) {
  TempDir dir;
  EXPECT_FALSE(readManifest(dir.path()));  // absent
  PatchManifest manifest;
  manifest.CoreFingerprint = kFingerprint;
  manifest.Templates["a.tpf"] = {"o", "p"};
  ASSERT_TRUE(writeManifest(dir.path(), manifest));
  const std::optional<PatchManifest> read = readManifest(dir.path());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->CoreFingerprint, kFingerprint);
  EXPECT_EQ(read->Templates.at("a.tpf").Patched, "p");

  // Valid JSON, but a number where a text belongs makes the whole manifest unusable.
  writeFile(dir / "manifest.json", "{\"core_fingerprint\": 1}");
  EXPECT_FALSE(readManifest(dir.path()));
  // The file has to go first, since a folder cannot be made under a name already taken.
  ASSERT_TRUE(removePath(dir / "manifest.json"));
  ASSERT_TRUE(makeDirs(dir / "manifest.json"));
  EXPECT_FALSE(readManifest(dir.path()));  // a folder of that name
}

}  // namespace
}  // namespace fm::engine
