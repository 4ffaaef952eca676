#pragma once
// Mending the backup store by hand (fontmend backups --mend): every backup
// folder of the current store checked against its recovery data and its
// damaged files rebuilt in place, without restoring anything. For IT staff
// who look after a PC's backups; Restore mends what it needs by itself.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/backup/backup_mend.h"
#include "platform/result.h"

namespace fm::engine {

struct FolderMendReport {
  std::string folder;  // path text
  // What the recovery data said before the mend: kNone, kIntact, kMendable
  // or kLost.
  RecoveryState found = RecoveryState::kNone;
  std::vector<std::string> damaged;                 // files not intact before
  std::vector<std::string> mended;                  // files rebuilt and written back
  std::vector<std::string> recoveryFilesRewritten;  // damaged recovery files made anew
  Message cause;                                    // kLost: why
  std::optional<Error> error;                       // the mend failed: how
};

// For a folder that validateRoot accepted: takes the folder's lock (as Apply
// Fix and Restore do) and checks, then mends, every backup folder of the
// current store in descending name order. Backups of the older store are
// never written and not listed. Errors: the lock's (lockFolder).
Result<std::vector<FolderMendReport>> mendBackups(std::string_view root);

}  // namespace fm::engine
