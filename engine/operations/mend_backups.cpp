/*
 * Checks each backup folder of one store and rebuilds what its recovery data allows, holding the
 * folder's lock throughout. A mend that fails goes into that folder's report and the loop goes on,
 * so only the lock's error ends the call.
 */
#include "engine/operations/mend_backups.h"

#include <algorithm>
#include <functional>

#include "engine/backup/backup_store.h"
#include "engine/operations/folder_guard.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace fm::engine {

Result<std::vector<FolderMendReport>> mendBackups(std::string_view root) {
  const Result<FolderLock> lock = lockFolder(root);
  if (!lock) return lock.error();
  removeLeftoverMendFiles(root);
  const std::string store = backupSearchRoots(root)[0];
  std::vector<std::string> names;
  // A store that cannot be listed leaves names empty, and the call succeeds with no reports.
  if (Result<std::vector<DirEntry>> entries = listDir(store); entries) {
    for (const DirEntry& e : entries.value())
      if (e.isDir) names.push_back(e.name);
  }
  std::sort(names.begin(), names.end(), std::greater<>());
  std::vector<FolderMendReport> reports;
  for (const std::string& name : names) {
    FolderMendReport report;
    report.folder = joinPath(store, name);
    const FolderRecovery found = checkFolderRecovery(report.folder);
    report.found = found.state;
    report.damaged = found.damaged;
    report.cause = found.cause;
    // Intact backups can still have damaged recovery files: kIntact with one such file goes to
    // mendFolder, with none it is only reported, as kNone and kLost are.
    const bool recoveryDamaged = found.state == RecoveryState::kIntact && !found.damagedRecoveryFiles.empty();
    if (found.state == RecoveryState::kMendable || recoveryDamaged) {
      Result<MendOutcome> outcome = mendFolder(report.folder, found.rebuiltDigests);
      if (outcome) {
        report.mended = outcome.value().mended;
        report.recoveryFilesRewritten = outcome.value().recoveryFilesRewritten;
      } else {
        report.error = outcome.error();
      }
    }
    reports.push_back(std::move(report));
  }
  return reports;
}

}  // namespace fm::engine
