/*
 * Makes the PAR 2.0 recovery data of a backup folder, measures the folder against it and rebuilds
 * damaged files. assess is the shared read path: it loads the set, checks the files and rebuilds
 * the damaged ones in memory. checkFolderRecovery turns that into a report, while mendFolder
 * writes the rebuilt bytes back and then renews damaged recovery files through writeRecoveryData.
 * BackupMender keeps one report per folder and notes which files a plan counts on, so its answers
 * describe each folder as it was first looked at.
 */
#include "engine/backup/backup_mend.h"

#include <algorithm>

#include "engine/backup/backup_store.h"
#include "engine/work/parallel.h"
#include "par2/recovery.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/md5.h"
#include "platform/path.h"
#include "platform/sha256.h"
#include "platform/text.h"

namespace fm::engine {

namespace {

constexpr std::string_view kManifestName = "manifest.json";
// writeProven appends it and removeLeftoverMendFiles searches for it, so with another value files
// left by earlier runs would stay behind.
constexpr std::string_view kTempSuffix = ".halvoran_tmp";
// The recovery slices the encode holds at once: with the rewrite's own
// memory, Apply Fix stays small at any number of threads.
constexpr std::size_t kEncodeMemory = 4u << 20;
// The bytes of a copy read at once where it is described ahead.
constexpr std::size_t kDescribeChunk = 64u << 10;

void onEveryThread(std::size_t count, const std::function<void(std::size_t)>& work) {
  forEachIndex(count, work);
}

Result<std::string> digestOf(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  return sha.finishHex();
}

// Writes bytes as the file name in folder through a temporary file beside
// it, read back before the rename (writeReadBack).
Status writeProven(std::string_view folder, const std::string& name, std::string_view bytes, unsigned mode) {
  const std::string target = joinPath(folder, name);
  return writeReadBack(target, target + std::string(kTempSuffix), bytes, mode, Kind::recoveryNotProven);
}

std::vector<par2::InputFile> inputsOf(
    std::string_view folder, const std::vector<std::string>& copies,
    const std::map<std::string, std::shared_ptr<CopyDescription>>& described) {
  std::vector<par2::InputFile> inputs;
  for (const std::string& name : copies) {
    const auto given = described.find(name);
    inputs.push_back({name, joinPath(folder, name),
                      given != described.end() && given->second ? given->second->described() : nullptr});
  }
  // The manifest is appended here, so copies must not contain it, or the set would list it twice.
  inputs.push_back({std::string(kManifestName), joinPath(folder, kManifestName)});
  return inputs;
}

bool isOurRecoveryFile(std::string_view name) {
  // The dot belongs to the prefix: backup.par2 passes, backup2.par2 does not.
  const std::string prefix = std::string(kRecoveryBaseName) + ".";
  return name.compare(0, prefix.size(), prefix) == 0 && endsWith(name, ".par2");
}

// The set, its check and the rebuilt files of a folder: what both the
// read-only check and the mend start from.
struct Assessed {
  std::optional<par2::RecoverySet> set;
  // check.files runs parallel to set->files: one index names the same file in both.
  par2::SetCheck check;
  std::vector<par2::RebuiltFile> rebuilt;
  std::optional<Error> failure;  // reading the set or rebuilding failed
};

// Returns at the first point that settles the matter: unreadable set, no set, all intact, failed
// rebuild. A failed rebuild keeps set and check, so the damaged files can still be named.
Assessed assess(std::string_view folder) {
  Assessed a;
  Result<std::optional<par2::RecoverySet>> set = par2::readRecoverySet(folder);
  if (!set) {
    a.failure = set.error();
    return a;
  }
  a.set = std::move(set).value();
  if (!a.set) return a;
  a.check = par2::checkSet(folder, *a.set, onEveryThread);
  if (a.check.intact()) return a;
  Result<std::vector<par2::RebuiltFile>> rebuilt = par2::rebuildFiles(folder, *a.set, a.check, onEveryThread);
  if (!rebuilt) {
    a.failure = rebuilt.error();
    return a;
  }
  a.rebuilt = std::move(rebuilt).value();
  return a;
}

// The recovery files of this system that are damaged, or missing where the
// folder holds this system's index file: made anew once the files are whole.
std::vector<std::string> recoveryFilesToRewrite(const par2::RecoverySet& set) {
  std::vector<std::string> names = set.damagedParFiles;
  const std::string index = std::string(kRecoveryBaseName) + ".par2";
  // Without the index file the set is not taken for this system's, and just the damaged files are
  // listed.
  if (std::find(set.parFiles.begin(), set.parFiles.end(), index) != set.parFiles.end()) {
    std::vector<std::uint64_t> sizes;
    // The expected names depend on the file sizes, so the lengths the set recorded are used, not
    // those of possibly damaged files on disk.
    for (const par2::SetFile& f : set.files) sizes.push_back(f.length);
    for (const std::string& name : par2::recoveryFileNames(sizes, kRecoveryBaseName)) {
      if (std::find(set.parFiles.begin(), set.parFiles.end(), name) == set.parFiles.end())
        names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> damagedNames(const Assessed& a) {
  std::vector<std::string> names;
  // Where assess stopped before the check, check.files is empty and set is not dereferenced.
  for (std::size_t i = 0; i < a.check.files.size(); ++i) {
    if (a.check.files[i].state != par2::FileState::kIntact) names.push_back(a.set->files[i].name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::uint64_t recoverySliceSize(const std::vector<std::uint64_t>& sizes) {
  return par2::chooseSizing(sizes).sliceSize;
}

Result<std::shared_ptr<CopyDescription>> CopyDescription::read(std::string_view path, std::string name,
                                                               std::uint64_t sliceSize) {
  Result<File> opened = openRead(path);
  if (!opened) return opened.error();
  par2::FileDescriber describer(std::move(name), sliceSize);
  std::string chunk(kDescribeChunk, '\0');
  for (;;) {
    Result<std::size_t> n = opened.value().read(chunk);
    if (!n) return n.error();
    if (n.value() == 0) break;
    // A short read leaves older bytes at the end of chunk, so just the first n are passed on.
    describer.update(std::string_view(chunk.data(), n.value()));
  }
  Result<par2::SetFile> file = describer.finish();
  if (!file) return file.error();
  auto description = std::make_shared<CopyDescription>();
  // The slice size is kept with the description because the slice checksums hold for that size
  // alone.
  description->described_ =
      std::make_shared<const par2::DescribedFile>(par2::DescribedFile{sliceSize, std::move(file).value()});
  return description;
}

Status writeRecoveryData(std::string_view folder, const std::vector<std::string>& copies,
                         const std::map<std::string, std::shared_ptr<CopyDescription>>& described) {
  const std::vector<par2::InputFile> inputs = inputsOf(folder, copies, described);
  // Names enter after their rename succeeded; a file that failed has already had its temporary
  // file removed by writeReadBack.
  std::vector<std::string> written;
  par2::CreateOptions options;
  options.baseName = std::string(kRecoveryBaseName);
  options.creator = "Halvoran LIS Fontmend " + std::string(kToolVersion);
  options.memoryLimit = kEncodeMemory;
  options.forEach = onEveryThread;
  Status made = par2::createRecovery(inputs, options, [&](const std::string& name, std::string_view bytes) {
    Status status = writeProven(folder, name, bytes, kFileMode);
    if (status) written.push_back(name);
    return status;
  });
  if (!made) {
    for (const std::string& name : written) (void)removePath(joinPath(folder, name));
  }
  return made;
}

std::string_view recoveryStateName(RecoveryState state) {
  switch (state) {
    case RecoveryState::kNone:
      return "none";
    case RecoveryState::kIntact:
      return "intact";
    case RecoveryState::kMendable:
      return "mendable";
    case RecoveryState::kLost:
      return "beyond_repair";
    case RecoveryState::kPresent:
      return "present";
  }
  return "none";
}

void removeLeftoverMendFiles(std::string_view root) {
  const std::string store = backupSearchRoots(root)[0];
  Result<std::vector<DirEntry>> folders = listDir(store);
  if (!folders) return;
  for (const DirEntry& folder : folders.value()) {
    if (!folder.isDir) continue;
    const std::string path = joinPath(store, folder.name);
    Result<std::vector<DirEntry>> entries = listDir(path);
    if (!entries) continue;
    for (const DirEntry& e : entries.value()) {
      if (e.isDir || !endsWith(e.name, kTempSuffix)) continue;
      // Only the temporary files of this unit: of a recovery file or a file
      // of the recovery set (a copy, manifest.json). Those of the swap and
      // of the manifest's own writing belong to their steps.
      const std::string_view name = std::string_view(e.name).substr(0, e.name.size() - kTempSuffix.size());
      // backup.par2.halvoran_tmp strips to backup.par2 and goes; notes.txt.halvoran_tmp strips to
      // notes.txt and stays. manifest.json.halvoran_tmp is also the name writeManifest uses, so a
      // live writer's file would be taken too.
      if (isOurRecoveryFile(name) || endsWith(name, ".tpf") || name == kManifestName) {
        (void)removePath(joinPath(path, e.name));
      }
    }
  }
}

bool hasRecoveryData(std::string_view folder) {
  Result<std::vector<DirEntry>> entries = listDir(folder);
  if (!entries) return false;
  return std::any_of(entries.value().begin(), entries.value().end(),
                     [](const DirEntry& e) { return !e.isDir && endsWith(asciiLower(e.name), ".par2"); });
}

FolderRecovery checkFolderRecovery(std::string_view folder) {
  FolderRecovery out;
  const Assessed a = assess(folder);
  if (!a.set && !a.failure) return out;
  if (a.set) {
    // Filled before the failure is looked at, so that a kLost report can still name the damage.
    out.damaged = damagedNames(a);
    out.damagedRecoveryFiles = recoveryFilesToRewrite(*a.set);
  }
  if (a.failure) {
    out.state = RecoveryState::kLost;
    out.cause = *a.failure;
    return out;
  }
  // Intact speaks of the covered files; damagedRecoveryFiles can still hold names.
  if (out.damaged.empty()) {
    out.state = RecoveryState::kIntact;
    return out;
  }
  out.state = RecoveryState::kMendable;
  for (const par2::RebuiltFile& f : a.rebuilt) {
    const std::string& name = a.set->files[f.file].name;
    Result<std::string> digest = digestOf(f.bytes);
    if (!digest) {
      out.state = RecoveryState::kLost;
      out.cause = digest.error();
      return out;
    }
    out.rebuiltDigests[name] = digest.value();
    // The manifest's text is kept for mendedManifest; for copies the digest suffices, so a stored
    // report does not hold their bytes.
    if (name == kManifestName) out.rebuiltManifest = f.bytes;
  }
  return out;
}

// Assesses the folder afresh instead of taking an earlier report. Files are replaced one at a
// time, so an error midway leaves those already renamed mended, and the next run finds them
// intact.
Result<MendOutcome> mendFolder(std::string_view folder, const std::map<std::string, std::string>& expected) {
  MendOutcome outcome;
  const Assessed a = assess(folder);
  if (a.failure) {
    const std::vector<std::string> names = a.set ? damagedNames(a) : std::vector<std::string>{};
    return Error(Kind::mendFail, {nativePathText(folder), joinNames(names), *a.failure});
  }
  if (!a.set) return outcome;
  for (const par2::RebuiltFile& f : a.rebuilt) {
    const std::string& name = a.set->files[f.file].name;
    if (const auto want = expected.find(name); want != expected.end()) {
      Result<std::string> digest = digestOf(f.bytes);
      if (!digest) return digest.error();
      // Compared before the write, so a rebuilt file with the wrong content does not replace what
      // is on disk. Names missing from expected skip this test.
      if (digest.value() != want->second) {
        return Error(Kind::mendFail, {nativePathText(folder), name, Kind::mendDigest});
      }
    }
    const unsigned mode = name == kManifestName ? kRecordFileMode : kFileMode;
    if (Status written = writeProven(folder, name, f.bytes, mode); !written) return written.error();
    outcome.mended.push_back(name);
  }
  std::sort(outcome.mended.begin(), outcome.mended.end());
  // Recovery files of this system that are damaged or missing are made anew
  // once the files they cover are whole: the same files give the same bytes.
  const std::vector<std::string> damaged = recoveryFilesToRewrite(*a.set);
  // One damaged recovery file that lacks this system's naming holds back the whole rewrite.
  if (!damaged.empty() && std::all_of(damaged.begin(), damaged.end(), isOurRecoveryFile)) {
    std::vector<std::string> copies;
    bool hasManifest = false;
    for (const par2::SetFile& f : a.set->files) {
      if (f.name == kManifestName) {
        hasManifest = true;
      } else {
        copies.push_back(f.name);
      }
    }
    // writeRecoveryData covers manifest.json in any case, so a set without it could not be
    // reproduced.
    if (hasManifest) {
      // No descriptions are passed, so the copies are read again. The whole set is written, though
      // the outcome names just the files that needed it.
      if (Status rewritten = writeRecoveryData(folder, copies); !rewritten) return rewritten.error();
      outcome.recoveryFilesRewritten = damaged;
    }
  }
  return outcome;
}

BackupMender::BackupMender(std::string_view root) : olderStore_(backupSearchRoots(root)[1]) {}

const FolderRecovery* BackupMender::recoveryOf(std::string_view folder) {
  // Compared as text, so folder must be spelled the way backupSearchRoots joins its paths.
  if (dirName(folder) == olderStore_) return nullptr;
  auto at = looked_.find(std::string(folder));
  // Checking can rebuild files in memory, so it is done once per folder. std::map keeps its
  // elements in place, so pointers handed out stay valid as other folders are added.
  if (at == looked_.end()) at = looked_.emplace(std::string(folder), checkFolderRecovery(folder)).first;
  return &at->second;
}

bool BackupMender::mends(std::string_view path, std::string_view digest) {
  const std::string folder = dirName(path);
  const FolderRecovery* recovery = recoveryOf(folder);
  if (recovery == nullptr || recovery->state != RecoveryState::kMendable) return false;
  const std::string name = baseName(path);
  const auto rebuilt = recovery->rebuiltDigests.find(name);
  // In a mendable folder, a file that is intact or outside the set has no rebuilt digest.
  if (rebuilt == recovery->rebuiltDigests.end()) return false;
  if (!digest.empty() && rebuilt->second != digest) {
    // Rebuilt as the recovery data recorded it, and yet not the original the
    // manifest names: nothing here can give that original back.
    FolderRecovery& lost = looked_.at(folder);
    // This changes the stored report, so later calls for other files of the folder also get false;
    // files counted before stay in counted_.
    lost.state = RecoveryState::kLost;
    lost.cause = Message(Kind::mendDigest);
    return false;
  }
  // The rebuilt digest is stored, not the argument, which may be empty; the inner map has the
  // shape mendFolder takes as expected.
  counted_[folder][name] = rebuilt->second;
  return true;
}

bool BackupMender::manifestAsRecorded(std::string_view folder) {
  if (dirName(folder) == olderStore_) return true;
  const auto checked = manifestChecked_.find(std::string(folder));
  if (checked != manifestChecked_.end()) return checked->second;
  const bool same = manifestMatchesRecord(folder);
  manifestChecked_.emplace(std::string(folder), same);
  return same;
}

// Reads just the manifest and its record, far less than a full check. False needs a proven
// difference: a missing record, an unreadable file or a failed hash gives true.
bool BackupMender::manifestMatchesRecord(std::string_view folder) {
  const std::optional<par2::Recorded> recorded = par2::recordedFile(folder, kManifestName);
  if (!recorded) return true;
  Result<std::string> text = readWholeFile(joinPath(folder, kManifestName), kMaxManifestBytes);
  if (!text) return true;
  if (text.value().size() != recorded->length) return false;
  Md5 md5;
  md5.update(text.value());
  Result<Md5Digest> digest = md5.finish();
  return !digest || digest.value() == recorded->md5;
}

std::optional<PatchManifest> BackupMender::mendedManifest(std::string_view folder) {
  const FolderRecovery* recovery = recoveryOf(folder);
  if (recovery == nullptr || recovery->state != RecoveryState::kMendable || !recovery->rebuiltManifest) {
    return std::nullopt;
  }
  std::optional<PatchManifest> manifest = decodeManifest(*recovery->rebuiltManifest);
  // Rebuilt text that does not decode is not counted on. The at below finds its entry, because
  // checkFolderRecovery stores the digest before the text.
  if (manifest)
    counted_[std::string(folder)][std::string(kManifestName)] =
        recovery->rebuiltDigests.at(std::string(kManifestName));
  return manifest;
}

}  // namespace fm::engine
