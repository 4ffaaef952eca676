#pragma once
// What Restore will do on an installation, decided once from the folder as
// it stands: which runs that did not finish it undoes first, the backup
// folders it goes through, the one whose copies it puts back, or why it
// refuses. Restore carries the plan out; the backups listing and the change
// record show it. Working the plan out changes nothing in the folder.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/backup/backup_mend.h"
#include "engine/backup/backup_verdict.h"
#include "engine/backup/run_journal.h"
#include "engine/backup/store_snapshot.h"
#include "platform/result.h"

namespace fm::engine {

// One backup folder of either store, judged on the templates as Restore
// will meet them (after its undo of runs that did not finish).
struct JudgedBackup {
  std::string folder;  // path text
  Verdict verdict;
  bool restoreUses = false;    // Restore puts back this folder's copies
  bool passedThrough = false;  // Restore goes through it to an older one
  // An Apply Fix that did not finish: how many templates still hold its
  // rewrite; -1 for any other folder.
  long long stillRewritten = -1;
  // What its recovery data says, where Restore's judging needed it (a copy
  // or manifest.json that failed), with the files not intact.
  RecoveryState recovery = RecoveryState::kNone;
  std::vector<std::string> damaged;
};

// Files of a backup folder that Restore rebuilds from the folder's recovery
// data before it copies, each with the SHA-256 digest text it must have.
struct PlannedMend {
  std::string folder;
  std::map<std::string, std::string> files;
};

// Why Restore will not put templates back. Each has a stable ASCII code
// (refusalCode) for scripts.
enum class RestoreRefusal {
  kNone,
  kUndoPending,         // a run that did not finish cannot be undone now
  kNoBackup,            // no Apply Fix has finished on this folder
  kOtherCoreFiles,      // every backup is for other PC LIS core files
  kAlreadyRestored,     // the originals are in place already
  kTemplateChanged,     // a template was changed since the newest backup
  kTemplateMissing,     // a template of the newest backup is gone
  kTemplateUnreadable,  // a template of the newest backup cannot be read now
  kCopyUnusable,        // a copy Restore needs is missing, damaged or unreadable
  kManifestUnusable,    // the newest backup's manifest.json cannot be used
  kRewritesLeftBehind,  // after the undo, an older run's rewrite stays
};

struct RestorePlan {
  std::string root;
  std::string fingerprint;
  // The backup store as the plan read it, once: backups[i] is store.folders[i].
  StoreSnapshot store;
  // What the undo of runs that did not finish will do first.
  PredictedUndo undo;
  // Every folder of both stores, newest first within each store.
  std::vector<JudgedBackup> backups;
  // The folder whose copies Restore puts back, or, where it only undoes
  // runs that did not finish, the newest of those; empty when it refuses.
  std::string uses;
  // The folders it goes through to reach uses, newest first: the runs it
  // undoes, then the later backups of a chain.
  std::vector<std::string> passedThrough;
  // The copies put back after the undo; empty where the undo is all.
  std::vector<CopyBack> copies;
  // What Restore mends first; empty when it refuses.
  std::vector<PlannedMend> mends;
  // Files damaged beyond their recovery data, as backup folder name and
  // file name; a refusal says so.
  std::vector<std::string> beyondRepair;
  RestoreRefusal refusal = RestoreRefusal::kNone;
  std::string refusalFolder;    // the backup folder concerned, where there is one
  std::string refusalTemplate;  // the template or copy concerned, where there is one
  Message refusalCause;         // the system's error, where a file cannot be read
  // The error Restore ends with when it refuses (restoreMismatch,
  // restoreNotBack or undoPending).
  std::optional<Error> refusalError;

  bool refuses() const { return refusal != RestoreRefusal::kNone; }
};

// The plan for the installation at root. busy (a run works on the folder
// now, operationRunning) only shows the folder it is filling as kRunning.
// Errors: the core fingerprint's.
Result<RestorePlan> planRestore(std::string_view root, bool busy = false);

// A stable word for a refusal ("no_backup", "template_changed", ...); empty
// for kNone.
std::string_view refusalCode(RestoreRefusal refusal);

// Why Restore refuses (a restoreWhy_ kind), naming the template, copy or
// backup; empty for a plan that does not refuse.
Message refusalReason(const RestorePlan& plan);

}  // namespace fm::engine
