#pragma once
// Why a backup folder can or cannot be restored onto an installation: the
// tests that Restore applies to each candidate, with their reasons, and the
// chain of backups that repeated Apply Fix runs leave.

#include <string>
#include <string_view>
#include <vector>

#include "engine/backup/backup_mend.h"
#include "engine/backup/backup_store.h"
#include "engine/backup/manifest.h"
#include "engine/backup/run_journal.h"
#include "engine/backup/store_snapshot.h"

namespace fm::engine {

enum class VerdictKind {
  kUsable,            // every test passed
  kNoManifest,        // no manifest.json (a run that did not finish)
  kUnusableManifest,  // manifest.json that cannot be read as a manifest
  kOtherCoreFiles,    // made for other PC LIS core files
  // Not a verdict of judgeBackup: a folder whose name does not have the form
  // of a backup folder's (it does not begin with a fingerprint's prefix, as
  // a folder renamed "old_..." does), so that Restore never considers it.
  kNotBackupName,
  kNotPlainName,        // a key that is not a plain file name
  kTemplateChanged,     // a template differs from its rewritten form
  kTemplateMissing,     // a template is missing (or a folder stands in its place)
  kTemplateUnreadable,  // a template is there and cannot be read now (cause)
  kRestored,            // every template holds the original Restore would put back
  kCopyMissing,         // a backup copy is missing
  kCopyDamaged,         // a backup copy differs from the original it stands for
  kCopyUnreadable,      // a backup copy is there and cannot be read now (cause)
  // Its rewrites are undone only through an older backup (a run it was made
  // after), whose copy cannot be used: through names that folder, detail
  // the copy, throughCopy what is wrong with it (cause: why it cannot be
  // read). The older folder's own verdict is that copy's.
  kOlderCopyUnusable,
  // Not a verdict of judgeBackup: a folder without manifest whose journal
  // says that an Apply Fix did not finish (Restore and Apply Fix undo its
  // rewrites first).
  kUnfinished,
  // Not a verdict of judgeBackup: a backup that a usable newer one was made
  // from (its rewrites are the newer one's copies), so Restore reaches it
  // through that one; the detail names the newer one.
  kChained,
  // Not a verdict of judgeBackup: a folder without manifest.json that a run
  // working on the folder now is filling (operationRunning, folder_guard.h).
  kRunning,
  // Not a verdict of judgeBackup: a folder without manifest.json or journal
  // whose copies are all the templates in place: an Apply Fix that failed
  // and put every template back. Its copies are not needed; it may go.
  kRolledBack,
};

// A template and the backup copy that Restore puts back over it.
struct CopyBack {
  std::string name;
  std::string copy;      // path of the copy
  std::string original;  // its recorded "original" digest; empty where none is
  // The backup folders of the runs whose rewrite of the template Restore
  // undoes, newest first (runs that left it as it was are not among them):
  // the first one's copy is what the template now is the rewrite of, the
  // last one's copy is the one put back.
  std::vector<std::string> rewrittenBy;
};

struct Verdict {
  VerdictKind kind = VerdictKind::kUsable;
  std::string detail;  // the template or key concerned, where there is one
  // Usable: the backup folders Restore goes through, this one first; the
  // last is the one whose copies it puts back (see judgeBackup). Restored:
  // the same, for the Restore that put the originals back.
  std::vector<std::string> chain;
  // Usable: the templates whose copies were checked only for being there,
  // because the manifest records no digest of the original for them (a
  // manifest of an earlier version of the tool).
  std::vector<std::string> unverified;
  // Usable: every template of the backup with the copy Restore puts back, in
  // the manifest's order. After several runs the copies come from the
  // chain's older folders. Restored: the copies the Restore that put the
  // originals back used, each with its recorded digest.
  std::vector<CopyBack> copies;
  // Why the file in detail cannot be read (kTemplateUnreadable,
  // kCopyUnreadable, kOlderCopyUnusable): the system's error.
  Message cause;
  // kOlderCopyUnusable: the older backup folder and what its copy is.
  std::string through;
  CopyState throughCopy = CopyState::kIntact;
};

// A verdict of that kind about detail, with nothing else.
Verdict verdictOf(VerdictKind kind, std::string detail = {});

// Whether a manifest's "original" can be checked against: a digest text of
// 64 lower-case hexadecimal digits.
bool isDigestText(std::string_view text);

// The verdict on the backup folder for the installation at root with the
// given core fingerprint, by Restore's tests in Restore's order:
//  1. the manifest can be read, is for these core files and its keys are
//     plain file names;
//  2. the chain: per template, while the original a backup recorded is the
//     rewrite that another backup recorded for it, that backup's run came
//     before, and its original is the one to put back; so on back. others
//     lists the candidate folders in Restore's order (folder itself among
//     them is passed over; the order only decides between backups that
//     recorded the same rewrite); the links are
//     found by the digests alone, whatever the folders' names say;
//  3. every template in place holds a rewrite of its chain or the original
//     from before it (a Restore that did not finish), and at least one
//     still holds a rewrite: otherwise the verdict is kRestored;
//  4. every copy that Restore would put back is there and has its
//     "original" digest; where the manifest records none, only that the
//     copy is there as a file.
// A usable backup with an empty manifest names no templates and is usable
// as it stands.
// With after, the templates are judged as they would be after the undo of
// the runs that did not finish (Restore's first step), else as they are.
// With mender, a copy or manifest.json that fails is judged as it will be
// once mended from its folder's recovery data, where that can rebuild it
// (Restore mends before it copies).
Verdict judgeBackup(std::string_view root, std::string_view folder, std::string_view fingerprint,
                    const std::vector<std::string>& others = {}, const PredictedUndo* after = nullptr,
                    BackupMender* mender = nullptr);
// The same on folders as read once (store_snapshot.h): their manifests are
// not read again. With mender, a manifest or copy that its folder's
// recovery data can rebuild counts as rebuilt (Restore mends it first).
Verdict judgeBackup(std::string_view root, const BackupFolderFacts& folder, std::string_view fingerprint,
                    const std::vector<const BackupFolderFacts*>& others, const PredictedUndo* after,
                    BackupMender* mender);

// A stable word for a verdict kind ("usable", "no-manifest", ...).
std::string_view verdictName(VerdictKind kind);

}  // namespace fm::engine
