#pragma once
// The backup store of an installation as read once: every folder of both
// search roots with what it holds (whether manifest.json and apply.journal
// are there, the manifest decoded), so that Restore's plan, the prediction
// of its undo and the verdicts on the backups all derive from one reading of
// each manifest. The derivations that need nothing else (which folders are
// candidates, which hold unfinished runs, what a folder's name says) are
// functions of this value alone. Reads only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/backup/manifest.h"
#include "platform/result.h"

namespace fm::engine {

struct BackupFolderFacts {
  std::string folder;     // path text
  std::size_t store = 0;  // 0: the current search root, 1: the older one
  // manifest.json is there (a file, or anything of that name).
  bool manifestPresent = false;
  // Its record, read and decoded once; none where it is absent, cannot be
  // read, or is unusable (decodeManifest).
  std::optional<PatchManifest> manifest;
  // manifest.json is there and cannot be read now (held, no rights, a disk
  // fault): the system's error; it is not known to be damaged.
  Message manifestCause;
  // apply.journal is there (or anything in its place), or the folder cannot
  // be looked into, so that it may hold one.
  bool journalPresent = false;
};

struct StoreSnapshot {
  // Every folder of both search roots: the current root's, then the older
  // one's, each in descending byte order of their names.
  std::vector<BackupFolderFacts> folders;
  // The current search root is there and cannot be listed: it may hold runs
  // that did not finish.
  std::optional<Error> currentUnlistable;
};

// Reads the store of the installation at root.
StoreSnapshot readStores(std::string_view root);

// The facts of one backup folder, read now (store is left 0).
BackupFolderFacts readBackupFolder(std::string_view folder);

// The folders Restore tries for the fingerprint, in its order: those whose
// names begin with fingerprintPrefix, the current root's first.
std::vector<const BackupFolderFacts*> candidatesOf(const StoreSnapshot& snapshot,
                                                   std::string_view fingerprint);

// The folders of the current root that hold a journal: with a manifest that
// can be read (a run cut off after writing it) when withManifest, else
// without one (a run that did not finish); newest name first. Errors:
// currentUnlistable.
Result<std::vector<std::string>> journalFoldersOf(const StoreSnapshot& snapshot, bool withManifest);

}  // namespace fm::engine
