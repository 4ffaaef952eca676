/*
 * Takes one reading of the backup folders on disk and answers later questions from that value
 * without touching the disk again. readStores walks the search roots in order and has
 * readBackupFolder gather the facts of each subfolder. candidatesOf and journalFoldersOf then
 * filter the stored list and keep its order, so the sorting done while reading decides which
 * folder comes first for both.
 */
#include "engine/backup/store_snapshot.h"

#include <algorithm>
#include <functional>

#include "engine/backup/backup_store.h"
#include "engine/backup/run_journal.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/syserror.h"

namespace fm::engine {

namespace {

constexpr std::string_view kManifestName = "manifest.json";

}  // namespace

BackupFolderFacts readBackupFolder(std::string_view folder) {
  BackupFolderFacts facts;
  facts.folder = std::string(folder);
  const std::string manifest = joinPath(folder, kManifestName);
  facts.manifestPresent = static_cast<bool>(fileInfo(manifest));
  if (facts.manifestPresent) {
    Result<std::string> text = readWholeFile(manifest, kMaxManifestBytes);
    if (text) {
      facts.manifest = decodeManifest(text.value());
    } else if (text.error().code() != 0 && text.error().code() != fileTooLargeCode()) {
      // Kept only for a system error other than excess size; an oversized or undecodable manifest
      // leaves both manifest and cause empty.
      facts.manifestCause = text.error();
    }
  }
  // A journal that cannot be looked for (the folder cannot be searched) may
  // be there.
  Result<FileInfo> journal = fileInfo(joinPath(folder, kJournalName));
  facts.journalPresent = journal || !isNotFoundCode(journal.error().code());
  return facts;
}

StoreSnapshot readStores(std::string_view root) {
  StoreSnapshot snapshot;
  const auto roots = backupSearchRoots(root);
  for (std::size_t store = 0; store < roots.size(); ++store) {
    Result<std::vector<DirEntry>> entries = listDir(roots[store]);
    if (!entries) {
      // A failure to list the older root is dropped; only index 0 can set currentUnlistable.
      if (store != 0) continue;
      // Not there, or a file in its place or on its way: no backup was ever
      // made in it. Anything else may hide runs that did not finish.
      bool absent = false;
      // Climbs from the store towards root, excluding root itself: for root "/r" and store
      // "/r/a/b" it tests "/r/a/b", then "/r/a". One missing or non-folder level proves absence;
      // any other error moves on to the parent.
      for (std::string at = roots[store]; !absent && at.size() > root.size(); at = dirName(at)) {
        Result<FileInfo> info = fileInfo(at);
        absent = info ? !info.value().isDir : isNotFoundCode(info.error().code());
      }
      if (!absent) snapshot.currentUnlistable = entries.error();
      continue;
    }
    std::vector<std::string> names;
    for (const DirEntry& e : entries.value()) {
      if (e.isDir) names.push_back(e.name);
    }
    std::sort(names.begin(), names.end(), std::greater<>());
    for (const std::string& name : names) {
      BackupFolderFacts facts = readBackupFolder(joinPath(roots[store], name));
      facts.store = store;
      snapshot.folders.push_back(std::move(facts));
    }
  }
  return snapshot;
}

std::vector<const BackupFolderFacts*> candidatesOf(const StoreSnapshot& snapshot,
                                                   std::string_view fingerprint) {
  const std::string prefix = fingerprintPrefix(fingerprint);
  std::vector<const BackupFolderFacts*> candidates;
  for (const BackupFolderFacts& facts : snapshot.folders) {
    // The pointers refer into snapshot.folders, so the snapshot must outlive them unchanged. A
    // name shorter than the prefix compares unequal.
    if (baseName(facts.folder).compare(0, prefix.size(), prefix) == 0) candidates.push_back(&facts);
  }
  return candidates;
}

Result<std::vector<std::string>> journalFoldersOf(const StoreSnapshot& snapshot, bool withManifest) {
  if (snapshot.currentUnlistable) return *snapshot.currentUnlistable;
  std::vector<std::string> folders;
  for (const BackupFolderFacts& facts : snapshot.folders) {
    // A manifest that is present but was not decoded counts as none here.
    if (facts.store == 0 && facts.journalPresent && facts.manifest.has_value() == withManifest) {
      folders.push_back(facts.folder);
    }
  }
  return folders;
}

}  // namespace fm::engine
