/*
 * Damages backup folders that Apply Fix has written and checks that their recovery data brings the
 * files back byte for byte, or that Restore refuses and changes nothing. bigTemplate gives the
 * test installations reproducible templates, applyFontmend reports the folder of their copies, and
 * flipAt or a row of damages() then harms it. planRestore must judge the harm before
 * restoreFontmend mends it, while mendBackups mends without restoring. Tests that set the thread
 * count put it back to 0 at the end, because it outlives them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/backup/backup_mend.h"
#include "engine/backup/backup_store.h"
#include "engine/operations/mend_backups.h"
#include "engine/operations/operations.h"
#include "engine/operations/restore_plan.h"
#include "engine/work/parallel.h"
#include "i18n/catalogue.h"
#include "par2/recovery.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/text.h"
#include "tests/support/install.h"
#include "tests/support/temp_dir.h"

namespace fm::engine {
namespace {

using test::Install;
using test::readFile;
using test::writeFile;

std::string text(i18n::Key key) { return std::string(i18n::tr(key)); }

// Deflated layouts of some KiB that every Apply Fix finds references in.
std::string bigTemplate(unsigned seed, std::size_t hexBytes) {
  // The fixed seed gives the same digits in each run. A random hex digit carries four bits, so
  // deflate cannot bring 30000 of them much below 15000 bytes, and the copies stay big enough for
  // the damages below.
  std::mt19937 random(seed);
  std::string salt;
  for (std::size_t i = 0; i < hexBytes; ++i) salt += "0123456789abcdef"[random() % 16];
  return test::stubbornTemplate(salt);
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  Result<std::vector<DirEntry>> entries = listDir(folder);
  EXPECT_TRUE(entries) << folder;
  // The failure is already recorded above; the empty list lets the caller's comparison go on.
  if (!entries) return names;
  for (const DirEntry& e : entries.value()) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

// The folder's recovery volume (one for folders this small).
std::string volumeOf(const std::string& folder) {
  for (const std::string& name : namesIn(folder))
    if (name.find(".vol") != std::string::npos) return joinPath(folder, name);
  // A function that returns a value cannot use ASSERT, so the test is marked as failed and goes on
  // with a made-up path.
  ADD_FAILURE() << "no recovery volume in " << folder;
  return joinPath(folder, "backup.vol");
}

void flipAt(const std::string& path, double where) {
  std::string bytes = readFile(path);
  // where runs from 0, the first byte, to 1, the last: in a file of 1001 bytes 0.5 hits byte 500.
  // The file must not be empty, or size() - 1 wraps round.
  const auto at = static_cast<std::size_t>(where * static_cast<double>(bytes.size() - 1));
  bytes[at] = static_cast<char>(bytes[at] ^ 0x04);
  writeFile(path, bytes);
}

TEST(BackupMend, ApplyFixProtectsEveryCopyAndTheManifest) {
  Install install;
  install.addTemplateBytes("a.tpf", bigTemplate(1, 30000));
  install.addTemplateBytes("b.tpf", bigTemplate(2, 26000));
  ApplyRecord record;
  ASSERT_TRUE(applyFontmend(nullptr, record));
  const std::string& folder = record.backupFolder;
  const std::string manifest = readFile(joinPath(folder, "manifest.json"));
  const std::string volume = baseName(volumeOf(folder));
  EXPECT_EQ(namesIn(folder),
            (std::vector<std::string>{"a.tpf", "b.tpf", "backup.par2", volume, "manifest.json"}));
  Result<std::optional<par2::RecoverySet>> set = par2::readRecoverySet(folder);
  ASSERT_TRUE(set && set.value());
  std::vector<std::string> covered;
  for (const par2::SetFile& f : set.value()->files) covered.push_back(f.name);
  std::sort(covered.begin(), covered.end());
  // The manifest is part of the set, which is what lets the later tests get back a damaged or
  // deleted one.
  EXPECT_EQ(covered, (std::vector<std::string>{"a.tpf", "b.tpf", "manifest.json"}));
  EXPECT_TRUE(par2::checkSet(folder, *set.value()).intact());
  EXPECT_TRUE(set.value()->damagedParFiles.empty());
  // The largest copy and the spare slices, no more.
  std::uint64_t recovery = 0, largest = 0;
  for (const std::string& name : {std::string("backup.par2"), volume})
    recovery += fileInfo(joinPath(folder, name)).value().size;
  for (const char* name : {"a.tpf", "b.tpf"})
    largest = std::max(largest, fileInfo(joinPath(folder, name)).value().size);
  EXPECT_LT(recovery, 2 * largest + 4096);
  EXPECT_EQ(manifest, readFile(joinPath(folder, "manifest.json")));
}

// Apply Fix describes its copies for the recovery data as it goes: the
// recovery files it writes are those that the copies and the manifest on
// the disk give, with any number of threads.
TEST(BackupMend, ApplyFixWritesTheRecoveryFilesItsCopiesGive) {
  for (const unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    setThreadCount(threads);
    Install install;
    install.addTemplateBytes("a.tpf", bigTemplate(1, 30000));
    install.addTemplateBytes("b.tpf", bigTemplate(2, 26000));
    install.addTemplateBytes("c.tpf", bigTemplate(3, 300));
    ApplyRecord record;
    ASSERT_TRUE(applyFontmend(nullptr, record));
    const std::string& folder = record.backupFolder;
    const auto recoveryFiles = [&] {
      std::vector<std::pair<std::string, std::string>> files;
      for (const std::string& name : namesIn(folder)) {
        if (endsWith(name, ".par2")) files.emplace_back(name, readFile(joinPath(folder, name)));
      }
      return files;
    };
    const auto written = recoveryFiles();
    // Expects the index file and at least one volume, so that the comparison below is not between
    // empty lists.
    ASSERT_GE(written.size(), 2u);
    // The files go first, so that what is compared later was surely written by writeRecoveryData
    // and not left over.
    for (const auto& [name, bytes] : written) ASSERT_TRUE(removePath(joinPath(folder, name)));
    // The list names the copies alone; equal files show that writeRecoveryData takes in the
    // manifest by itself.
    ASSERT_TRUE(writeRecoveryData(folder, {"a.tpf", "b.tpf", "c.tpf"}));
    EXPECT_TRUE(recoveryFiles() == written);
  }
  setThreadCount(0);
}

TEST(BackupMend, RecoveryDataDoesNotDependOnTheThreadCount) {
  test::TempDir dir;
  writeFile(dir / "a.tpf", bigTemplate(5, 60000));
  writeFile(dir / "b.tpf", bigTemplate(6, 9000));
  writeFile(dir / "manifest.json", "{\n  \"tool_version\": \"1.2.0\"\n}");
  std::vector<std::pair<std::string, std::string>> first;
  for (const unsigned threads : {1u, 2u, 5u}) {
    setThreadCount(threads);
    ASSERT_TRUE(writeRecoveryData(dir.path(), {"a.tpf", "b.tpf"}));
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : namesIn(dir.path())) files.emplace_back(name, readFile(dir / name));
    // The one-thread round sets the standard and is compared with itself; the rounds with 2 and 5
    // threads do the real test, run in the folder that already holds the files of the round
    // before.
    if (first.empty()) first = files;
    EXPECT_TRUE(files == first) << threads << " threads";
  }
  setThreadCount(0);
}

// What a damage does to the first run's backup folder: the files it
// touches, which Restore then mends, or none when it is beyond repair.
struct Damage {
  const char* what;
  std::function<void(const std::string& folder)> apply;
  // Names without the folder, in the order in which the engine reports them, since they are
  // compared as a list. In a beyondRepair row they are the damaged files that the error must name.
  std::vector<std::string> mended;  // empty: nothing to mend
  bool beyondRepair = false;
};

const std::vector<Damage>& damages() {
  static const std::vector<Damage> table = {
      {"a bit at the start of a copy",
       [](const std::string& f) { flipAt(joinPath(f, "a.tpf"), 0); },
       {"a.tpf"}},
      {"a bit in the middle of a copy",
       [](const std::string& f) { flipAt(joinPath(f, "a.tpf"), 0.5); },
       {"a.tpf"}},
      {"a bit in the last byte of a copy",
       [](const std::string& f) { flipAt(joinPath(f, "b.tpf"), 1); },
       {"b.tpf"}},
      {"4 KiB of a copy read as zeros",
       [](const std::string& f) {
         std::string bytes = readFile(joinPath(f, "a.tpf"));
         // The size stays the same, so only the contents betray this damage. The copy must hold at
         // least 8192 bytes.
         std::fill(bytes.begin() + 4096, bytes.begin() + 8192, '\0');
         writeFile(joinPath(f, "a.tpf"), bytes);
       },
       {"a.tpf"}},
      {"a copy cut short",
       [](const std::string& f) {
         writeFile(joinPath(f, "a.tpf"), readFile(joinPath(f, "a.tpf")).substr(0, 777));
       },
       {"a.tpf"}},
      {"a copy deleted",
       [](const std::string& f) { ASSERT_TRUE(removePath(joinPath(f, "a.tpf"))); },
       {"a.tpf"}},
      {"manifest.json with a bit flipped",
       [](const std::string& f) { flipAt(joinPath(f, "manifest.json"), 0.3); },
       {"manifest.json"}},
      {"manifest.json still readable with a digest changed",
       [](const std::string& f) {
         // A bit flipped in a digit of a recorded digest leaves a manifest
         // that reads and names another original.
         std::string bytes = readFile(joinPath(f, "manifest.json"));
         // The search stops at the key, which holds no digit, so the loop below runs on to the
         // first digit of the digest: in ab3f it is the 3.
         std::size_t at = bytes.find("\"original\": \"");
         ASSERT_NE(at, std::string::npos);
         while (!(bytes[at] >= '0' && bytes[at] <= '9')) ++at;
         // Flipping the lowest bit swaps 0 with 1, 2 with 3 and so on up to 8 with 9, so the
         // digest stays valid hex.
         bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
         writeFile(joinPath(f, "manifest.json"), bytes);
         // Proves that the manifest still reads, so a read error cannot be what gives the damage
         // away.
         ASSERT_TRUE(readManifest(f));
       },
       {"manifest.json"}},
      {"manifest.json deleted",
       [](const std::string& f) { ASSERT_TRUE(removePath(joinPath(f, "manifest.json"))); },
       {"manifest.json"}},
      {"a recovery file damaged", [](const std::string& f) { flipAt(volumeOf(f), 0.5); }, {}},
      {"a copy and manifest.json at once",
       [](const std::string& f) {
         flipAt(joinPath(f, "b.tpf"), 0.2);
         ASSERT_TRUE(removePath(joinPath(f, "manifest.json")));
       },
       {"b.tpf", "manifest.json"}},
      {"both copies deleted: beyond the recovery data",
       [](const std::string& f) {
         // The recovery data holds roughly the largest copy, so it can make up for one lost copy
         // but not for two.
         ASSERT_TRUE(removePath(joinPath(f, "a.tpf")));
         ASSERT_TRUE(removePath(joinPath(f, "b.tpf")));
       },
       {"a.tpf", "b.tpf"},
       true},
      {"a copy damaged and its recovery slices gone",
       [](const std::string& f) {
         flipAt(joinPath(f, "b.tpf"), 0.5);
         // backup.par2 stays and can still show the damage, but the slices to mend it with went
         // with the volume.
         ASSERT_TRUE(removePath(volumeOf(f)));
       },
       {"b.tpf"},
       true},
  };
  return table;
}

// Each damage done to the backup whose copies Restore puts back, after one
// run and after two (the second run's chain reaching the first run's
// copies): what the backups listing says beforehand, and what Restore then
// does.
void restoreAfterEachDamage(const int runs) {
  {
    // Each row gets a fresh installation, as the damage and the restore alter it. An ASSERT that
    // fails here leaves the whole function, so later rows do not run.
    for (const Damage& damage : damages()) {
      SCOPED_TRACE(std::to_string(runs) + " run(s), " + damage.what);
      Install install;
      install.addTemplateBytes("a.tpf", bigTemplate(1, 30000));
      install.addTemplateBytes("b.tpf", bigTemplate(2, 26000));
      const std::string aOriginal = install.read("a.tpf"), bOriginal = install.read("b.tpf");
      std::vector<std::string> folders;
      // bigTemplate's files still hold references after a fix, so a second run makes a backup too.
      // The first run's folder is the one with the untouched originals.
      for (int i = 0; i < runs; ++i) {
        ApplyRecord applied;
        ASSERT_TRUE(applyFontmend(nullptr, applied));
        folders.push_back(applied.backupFolder);
      }
      const std::string& first = folders.front();
      damage.apply(first);

      const Result<RestorePlan> plan = planRestore(install.root());
      ASSERT_TRUE(plan);
      const auto judged = std::find_if(plan.value().backups.begin(), plan.value().backups.end(),
                                       [&](const JudgedBackup& b) { return b.folder == first; });
      ASSERT_NE(judged, plan.value().backups.end());
      std::vector<std::string> expected;
      for (const std::string& name : damage.mended)
        expected.push_back(nativePathText(joinPath(baseName(first), name)));

      // Taken after the damage and the plan, so a difference found later comes from Restore.
      const auto before = install.snapshot();
      RestoreRecord record;
      const Result<Message> report = restoreFontmend(nullptr, record);
      if (damage.beyondRepair) {
        EXPECT_EQ(judged->recovery, RecoveryState::kLost) << recoveryStateName(judged->recovery);
        EXPECT_EQ(judged->damaged, damage.mended);
        ASSERT_FALSE(report);
        EXPECT_EQ(codeOf(report.error().kind()), "restoreMismatch");
        EXPECT_NE(i18n::say(report.error())
                      .find(i18n::fill(text(i18n::Key::restoreBeyondRepair), {joinNames(expected)})),
                  std::string::npos)
            << i18n::say(report.error());
        // Refusing must come before the first write: even a template whose own copy is whole stays
        // as it is.
        EXPECT_EQ(install.snapshot(), before) << "nothing is changed";
        continue;
      }
      EXPECT_FALSE(plan.value().refuses()) << i18n::say(refusalReason(plan.value()), "en");
      // This is the row with the damaged recovery volume: copies and manifest are whole, so the
      // plan reports no damage and Restore goes ahead.
      if (damage.mended.empty()) {
        EXPECT_EQ(judged->recovery, RecoveryState::kPresent) << recoveryStateName(judged->recovery);
      } else {
        EXPECT_EQ(judged->recovery, RecoveryState::kMendable) << recoveryStateName(judged->recovery);
        EXPECT_EQ(judged->damaged, damage.mended);
      }
      ASSERT_TRUE(report) << i18n::say(report.error());
      EXPECT_EQ(install.read("a.tpf"), aOriginal);
      EXPECT_EQ(install.read("b.tpf"), bOriginal);
      // Holds names with the backup folder in front, in the system's path form, and must be empty
      // when nothing needed mending.
      EXPECT_EQ(record.mended, expected);
      if (!expected.empty()) {
        EXPECT_NE(
            i18n::say(report.value()).find(i18n::fill(text(i18n::Key::restoreMended), {joinNames(expected)})),
            std::string::npos)
            << i18n::say(report.value());
      }
      // The folder is whole again: its recovery data finds nothing to mend,
      // and no temporary file is left.
      if (!damage.mended.empty()) {
        // Not asked after damage to the recovery volume alone, since the mended list is empty
        // there.
        const FolderRecovery after = checkFolderRecovery(first);
        EXPECT_EQ(after.state, RecoveryState::kIntact) << i18n::say(after.cause);
        for (const std::string& name : namesIn(first)) EXPECT_FALSE(endsWith(name, ".halvoran_tmp")) << name;
      }
    }
  }
}

TEST(BackupMend, RestoreAfterOneRunMendsOrSaysWhatIsBeyondRepair) { restoreAfterEachDamage(1); }
TEST(BackupMend, RestoreAfterTwoRunsMendsTheChainsCopiesOrSaysWhatIsBeyondRepair) {
  restoreAfterEachDamage(2);
}

// backups --mend's engine: every backup of the current store checked and
// mended in place, recovery files that were damaged made anew, nothing
// restored.
TEST(BackupMend, MendingTheStoreByHand) {
  Install install;
  install.addTemplateBytes("a.tpf", bigTemplate(1, 30000));
  install.addTemplateBytes("b.tpf", bigTemplate(2, 26000));
  std::vector<std::string> folders;
  for (int i = 0; i < 2; ++i) {
    ApplyRecord applied;
    ASSERT_TRUE(applyFontmend(nullptr, applied));
    folders.push_back(applied.backupFolder);
  }
  const std::string aKept = readFile(joinPath(folders[0], "a.tpf"));
  const std::string volume = volumeOf(folders[1]);
  const std::string volumeKept = readFile(volume);
  // The two backups get different harm: the older a flipped bit in a copy, the newer a volume 100
  // bytes short.
  flipAt(joinPath(folders[0], "a.tpf"), 0.7);
  writeFile(volume, volumeKept.substr(0, volumeKept.size() - 100));
  // Mending must not touch the installed templates; this pair is compared once it has run.
  const auto templatesBefore = std::make_pair(install.read("a.tpf"), install.read("b.tpf"));

  Result<std::vector<FolderMendReport>> mended = mendBackups(install.root());
  ASSERT_TRUE(mended);
  ASSERT_EQ(mended.value().size(), 2u);
  // Newest first.
  const FolderMendReport& newer = mended.value()[0];
  const FolderMendReport& older = mended.value()[1];
  EXPECT_EQ(newer.folder, folders[1]);
  // found speaks of the copies and the manifest, so a folder with a broken recovery file still
  // counts as intact; recoveryFilesRewritten tells of the repair.
  EXPECT_EQ(newer.found, RecoveryState::kIntact);
  EXPECT_EQ(newer.recoveryFilesRewritten, std::vector<std::string>{baseName(volume)});
  // The same copies and manifest give the same recovery bytes, so the volume made anew matches the
  // one before the damage exactly.
  EXPECT_EQ(readFile(volume), volumeKept);
  EXPECT_EQ(older.found, RecoveryState::kMendable);
  EXPECT_EQ(older.mended, std::vector<std::string>{"a.tpf"});
  EXPECT_FALSE(older.error);
  EXPECT_EQ(readFile(joinPath(folders[0], "a.tpf")), aKept);
  EXPECT_EQ(std::make_pair(install.read("a.tpf"), install.read("b.tpf")), templatesBefore);
  // A recovery volume gone (a run cut off while it wrote them): made anew.
  ASSERT_TRUE(removePath(volume));
  Result<std::vector<FolderMendReport>> completed = mendBackups(install.root());
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed.value()[0].recoveryFilesRewritten, std::vector<std::string>{baseName(volume)});
  EXPECT_EQ(readFile(volume), volumeKept);
  // A further mend finds both intact.
  Result<std::vector<FolderMendReport>> again = mendBackups(install.root());
  ASSERT_TRUE(again);
  for (const FolderMendReport& r : again.value()) {
    EXPECT_EQ(r.found, RecoveryState::kIntact);
    EXPECT_TRUE(r.mended.empty() && r.recoveryFilesRewritten.empty());
  }
}

}  // namespace
}  // namespace fm::engine
