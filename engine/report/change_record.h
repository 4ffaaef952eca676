#pragma once
// The change record of one Apply Fix run, for a laboratory's quality system:
// the facts of the run (its backup folder, manifest or journal), of the
// installation now (each template's digest, whether it is still the exact
// rewrite of its backup copy, the core files) and of where it was recorded
// (the PC, the account), and whether Restore can use the backup now. Facts
// only: the front end words and formats them. Reads only; writes nothing
// anywhere.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/operations/restore_plan.h"
#include "engine/proof/rewrite_proof.h"
#include "platform/result.h"

namespace fm::engine {

// A template of the run, as it is now.
enum class TemplateState {
  kRewritten,   // its digest is the run's rewrite (patched)
  kOriginal,    // its digest is the original again
  kChanged,     // anything else
  kMissing,     // no file of that name (or a folder in its place)
  kUnreadable,  // a file that cannot be read now (readError says why)
};

// A stable word for a state: "rewritten", "original", "changed", "missing",
// "unreadable".
std::string_view templateStateName(TemplateState state);

struct RecordedTemplate {
  std::string name;                    // file name
  std::string original;                // digest recorded for the template before the run
  std::string patched;                 // digest recorded for its rewrite; empty where a
                                       // rebuilt journal line has none
  std::optional<std::string> current;  // the template's digest now; none when missing or unreadable
  Message readError;                   // why the template cannot be read, when it is there
  TemplateState state = TemplateState::kMissing;
  // Rewritten only: whether the template is the exact rewrite of the backup
  // copy (proveRewrite); else no value.
  std::optional<bool> proven;
  // Rewritten and not proven: the first difference, or the error that kept
  // the proof from being made.
  std::optional<Message> firstDifference;
  bool copyIntact = false;  // the backup copy is there with the original digest
  // What the rewrite of the backup copy replaces and leaves alone, with the
  // first few replacements of each changed entry; none when the copy cannot
  // be read as a template (factsError says why).
  std::optional<RewriteFacts> facts;
  Message factsError;
  // In the record of the change in force: the runs that rewrote it, newest
  // first (each made its rewrite from the one before).
  std::vector<std::string> rewrittenBy;
};

// A finished Apply Fix run that the record covers.
struct RecordRun {
  std::string folder;
  std::string created;
};

struct ChangeRecord {
  std::string root;          // the PC LIS folder as given
  std::string realRoot;      // its real path; empty when it cannot be had
  std::string computer;      // computerName()
  std::string account;       // userName()
  std::string backupFolder;  // path text
  bool finished = true;      // a manifest; false: a journal without one
  // From the manifest; empty for a run that did not finish.
  std::string created;
  std::string toolVersion;
  std::string coreFingerprint;
  // The installation's core fingerprint now; empty when it cannot be
  // computed (coreError says why).
  std::string currentFingerprint;
  Message coreError;
  // The installation still has the core files the run was made for (a run
  // that did not finish: its folder's name begins with their prefix).
  bool coreMatches = false;
  // Without a backup named: false where Restore has put the originals back
  // already, so that no change is in force; backupFolder is then the backup
  // whose copies it put back and runs the runs it undid.
  bool changeInForce = true;
  // The runs recorded, newest first: the one run, or the runs of the change
  // in force (several where Restore would undo several runs); none for a
  // run that did not finish.
  std::vector<RecordRun> runs;
  // The manifest's templates in its order, or the journal's lines in theirs;
  // for the change in force the templates Restore would put back, with the
  // vendor's original as original and the newest rewrite as patched.
  std::vector<RecordedTemplate> templates;
  // The backup as the restore plan judges it, as fontmend backups lists it
  // (folder is backupFolder); for a folder of other core files
  // kOtherCoreFiles.
  JudgedBackup backup;
  bool operationRunning = false;  // an Apply Fix or Restore holds the folder now
  // What Restore would do now; none when the core fingerprint cannot be
  // computed.
  std::optional<RestorePlan> restorePlan;
  // Whether Restore, as planned now, undoes this run: it puts back this
  // backup's copies, or goes through it to older ones (a later run of a
  // chain, a run that did not finish).
  bool restoreUsable() const;
  // Every template in state kRewritten is proven.
  bool allProven() const;
};

// The record of the run in the backup folder named backupName (a plain
// folder name, looked up in the current store, then in the older one; or
// the folder's path, as fontmend backups shows it, in one of them), or
// with no name the change in force, as Restore would undo it now: the
// newest usable backup and the older ones it reaches through it, each
// template against the copy Restore would put back (where a template was
// changed between two runs, the later run's copy) and proven against the
// copy of the newest run that rewrote it; where Restore has put the
// originals back already, the backup whose copies it put back
// (changeInForce false); where the plan has neither, the newest finished
// run of the current store (by when it began, runStartTime; in the same
// second the one for the current core files). Errors, by their kinds:
// badroot / badtemplate (not a PC
// LIS folder), recordBadName (not a plain folder name), recordNotFound (no
// such folder in either store), recordNoBackup (the current store holds no
// finished run), recordUnusableManifest (manifest.json that cannot be read
// as a manifest, or nothing to read a run from), and the file system's
// (listing a journal's folder for a rebuild).
Result<ChangeRecord> gatherChangeRecord(std::string_view root, const std::optional<std::string>& backupName);
// The same from the plan already made for the folder as it stands
// (planRestore(root, operationRunning)), so that a view holding one says of
// Restore what that plan says.
Result<ChangeRecord> gatherChangeRecord(std::string_view root, const std::optional<std::string>& backupName,
                                        RestorePlan plan, bool operationRunning);

}  // namespace fm::engine
