#include <algorithm>
#include <optional>
#include <utility>

#include "engine/backup/backup_mend.h"
#include "engine/backup/backup_store.h"
#include "engine/backup/run_journal.h"
#include "engine/install/checks.h"
#include "engine/operations/folder_guard.h"
#include "engine/operations/operations.h"
#include "engine/operations/restore_plan.h"
#include "engine/operations/selected_root.h"
#include "engine/rewrite/template_swap.h"
#include "engine/rewrite/templates.h"
#include "engine/work/parallel.h"
#include "platform/env.h"
#include "platform/path.h"
#include "platform/text.h"

namespace fm::engine {

namespace {

// restoreDone for the folder, named as the system writes paths, like every
// other path the user sees.
Message restoreDone(const std::string& folder) {
  return Message(Kind::restoreDone, {nativePathText(folder)});
}

// Rebuilds the files the plan counts on from their folders' recovery data,
// each to the digest the plan saw, and notes them in the record.
Status mendPlanned(const RestorePlan& plan, RestoreRecord& record) {
  for (const PlannedMend& mend : plan.mends) {
    Result<MendOutcome> outcome = mendFolder(mend.folder, mend.files);
    if (!outcome) return outcome.error();
    for (const std::string& name : outcome.value().mended) {
      record.mended.push_back(nativePathText(joinPath(baseName(mend.folder), name)));
    }
  }
  return {};
}

// The report, and after it what was mended first, where anything was.
Message withMendedNote(Message report, const RestoreRecord& record) {
  if (record.mended.empty()) return report;
  return std::move(report).then(Message(Kind::restoreMended, {joinNames(record.mended)}));
}

Result<Message> runRestore(const Progress& progress, RestoreRecord& record, UndoReport& undone) {
  const std::string root = selectedRoot();
  if (Status valid = validateRoot(root); !valid) return valid.error();
  const Result<FolderLock> lock = lockFolder(root);
  if (!lock) return lock.error();
  record.running = checkLisRunning();
  if (record.running.state == RunningCheck::State::kYes) return Error(Kind::runningRestore);
  // The plan is worked out on the folder as it stands; Restore then does
  // what it says. First the runs that did not finish: their rewrites are
  // undone from their own copies, which leaves the templates as they were
  // before those runs.
  Result<RestorePlan> planned = planRestore(root);
  if (!planned) return planned.error();
  const RestorePlan& plan = planned.value();
  record.coreFingerprint = plan.fingerprint;
  repairInterruptedSwaps(root);
  removeLeftoverMendFiles(root);
  undone = undoUnfinishedRuns(root);
  if (undone.firstError) {
    record.refusal = RestoreRefusal::kUndoPending;
    record.reason = Message(Kind::restoreWhy_undoPending);
    return undoPendingError(undone, true);
  }
  // The undo met the folder the plan was made on: under the folder's lock
  // only a disk that does not do what it is told makes the two differ.
  if (undone.folders != plan.undo.report.folders || undone.putBack != plan.undo.report.putBack) {
    return Error(Kind::restoreStateChanged);
  }
  if (plan.refusalError) {
    record.refusal = plan.refusal;
    record.reason = refusalReason(plan);
    return *plan.refusalError;
  }
  record.backupFolder = plan.uses;
  record.passedThrough = plan.passedThrough;
  // Copies and manifests that the plan found damaged, and their recovery
  // data able to rebuild, are mended before anything is copied.
  if (Status mended = mendPlanned(plan, record); !mended) return mended.error();
  if (plan.copies.empty()) {
    // The undo of the runs that did not finish was all there was to restore.
    for (const std::string& name : undone.putBack) record.templates.push_back({name, true});
    return withMendedNote(restoreDone(plan.uses), record);
  }
  const std::vector<CopyBack>& copies = plan.copies;
  for (const CopyBack& copy : copies) record.templates.push_back({copy.name, false});
  // Each copy goes to its template's temporary file and to the disk on a
  // worker thread; the renames follow in order on this one.
  const auto pathOf = [&](std::size_t i) { return joinPath(templateFolder(root), copies[i].name); };
  std::vector<Status> staged(copies.size());
  Status failure;
  OrderedWork work;
  work.prepare = [&](std::size_t i) {
    staged[i] = stageCopy(copies[i].copy, pathOf(i), copies[i].original);
    return static_cast<bool>(staged[i]);
  };
  if (progress) {
    work.announce = [&](std::size_t i) { progress(i + 1, copies.size(), copies[i].name); };
  }
  work.finish = [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) {
      failure = staged[i];
      if (!failure) return i;
      bool renamed = false;
      failure = replaceTemplate(tempPathOf(pathOf(i)), pathOf(i), &renamed);
      record.templates[i].restored = renamed;
      if (!failure) {
        (void)removePath(tempPathOf(pathOf(i)));
        return i;
      }
    }
    return end;
  };
  work.discard = [&](std::size_t i) { (void)removePath(tempPathOf(pathOf(i))); };
  runInOrder(copies.size(), work);
  if (!failure) return failure.error();
  return withMendedNote(restoreDone(plan.uses), record);
}

}  // namespace

Result<Message> restoreFontmend(const Progress& progress, RestoreRecord& record) {
  record = {};
  UndoReport undone;
  Result<Message> report = runRestore(progress, record, undone);
  record.outcome = std::string(codeOf(report ? report.value().kind() : report.error().kind()));
  return withUndoNotes(std::move(report), undone);
}

Result<Message> restoreFontmend(const Progress& progress) {
  RestoreRecord record;
  return restoreFontmend(progress, record);
}

}  // namespace fm::engine
