#pragma once
// Every backup folder of an installation, judged as Restore judges it: what
// fontmend backups lists and what a change record says of its backup.

#include <string>
#include <string_view>
#include <vector>

#include "engine/backup_verdict.h"

namespace fm::engine {

struct JudgedBackup {
  std::string folder;  // path text
  Verdict verdict;
  bool restoreUses = false;    // Restore puts back this folder's copies
  bool passedThrough = false;  // Restore goes through it to an older one
  // An Apply Fix that did not finish: how many templates still hold its
  // rewrite; -1 for any other folder.
  long long stillRewritten = -1;
};

// Every folder of both search roots, newest first within each, judged as
// Restore judges it for the installation at root with the core fingerprint:
// the first usable one is where Restore starts, and the last folder of its
// chain the one whose copies it puts back (the newer ones of the chain are
// kChained, their detail naming the newer folder). While a run works on the
// folder (busy, operationRunning), the folder without manifest it is filling
// shows as kRunning, not as a run that did not finish (kUnfinished). Reads
// only; a store that cannot be listed gives no folders.
std::vector<JudgedBackup> judgeBackupFolders(std::string_view root, std::string_view fingerprint, bool busy);

}  // namespace fm::engine
