#include "engine/operations/restore_plan.h"

#include <algorithm>
#include <functional>

#include "engine/backup/backup_store.h"
#include "engine/backup/store_snapshot.h"
#include "engine/install/checks.h"
#include "engine/rewrite/templates.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/text.h"

namespace fm::engine {

namespace {

// A folder without manifest.json or journal whose copies are all the
// templates as they stand: an Apply Fix that failed and put back what it had
// rewritten. Nothing in it is needed to restore anything.
bool isRolledBack(const BackupFolderFacts& facts, const PredictedUndo& after) {
  if (facts.manifestPresent || facts.journalPresent) return false;
  const std::string& folder = facts.folder;
  Result<std::vector<DirEntry>> entries = listDir(folder);
  if (!entries) return false;
  std::size_t copies = 0;
  for (const DirEntry& entry : entries.value()) {
    if (!isTemplateName(entry.name)) continue;
    if (entry.isDir) return false;
    Result<std::string> copy = fileHash(joinPath(folder, entry.name));
    Result<std::string> now = after.digestAfter(joinPath(after.templates, entry.name));
    if (!copy || !now || copy.value() != now.value()) return false;
    ++copies;
  }
  return copies > 0;
}

bool blocksOriginals(VerdictKind kind) {
  switch (kind) {
    case VerdictKind::kTemplateChanged:
    case VerdictKind::kTemplateMissing:
    case VerdictKind::kTemplateUnreadable:
    case VerdictKind::kCopyMissing:
    case VerdictKind::kCopyDamaged:
    case VerdictKind::kCopyUnreadable:
    case VerdictKind::kOlderCopyUnusable:
      return true;
    default:
      return false;
  }
}

// A verdict reached by looking at the templates in place, which a newer
// backup's rewrites explain.
bool judgedOnTemplates(VerdictKind kind) {
  switch (kind) {
    case VerdictKind::kTemplateChanged:
    case VerdictKind::kTemplateMissing:
    case VerdictKind::kTemplateUnreadable:
    case VerdictKind::kRestored:
      return true;
    default:
      return false;
  }
}

// Why a backup of these core files cannot be used, as a part of
// restoreNotBack.
Message blockedReason(const Verdict& verdict) {
  switch (verdict.kind) {
    case VerdictKind::kTemplateChanged:
    case VerdictKind::kTemplateMissing:
    case VerdictKind::kTemplateUnreadable:
      return Message(Kind::restoreBlockedTemplate, {verdict.detail});
    case VerdictKind::kOlderCopyUnusable:
      return Message(Kind::restoreBlockedCopy, {joinPath(baseName(verdict.through), verdict.detail)});
    default:
      return Message(Kind::restoreBlockedCopy, {verdict.detail});
  }
}

// After the undo of unfinished runs found no backup to use: the originals
// are back only if no finished run's rewrite is still in place. A template
// that holds the rewrite of a backup that cannot be used (a template of it
// changed or gone since, a copy lost) keeps the originals out of reach; the
// error names the runs undone, those templates and the backup that blocks.
bool rewritesLeftBehind(RestorePlan& plan, const StoreSnapshot& store) {
  std::vector<std::string> held;
  const JudgedBackup* blocking = nullptr;
  for (std::size_t i = 0; i < plan.backups.size(); ++i) {
    const JudgedBackup& backup = plan.backups[i];
    if (!blocksOriginals(backup.verdict.kind)) continue;
    const std::optional<PatchManifest>& manifest = store.folders[i].manifest;
    if (!manifest) continue;
    bool holds = false;
    for (const auto& [name, hash] : manifest->Templates) {
      if (hash.Patched == hash.Original) continue;  // a rewrite that changed nothing
      const Result<std::string> current = plan.undo.digestAfter(joinPath(plan.undo.templates, name));
      if (!current || current.value() != hash.Patched) continue;
      holds = true;
      if (std::find(held.begin(), held.end(), name) == held.end()) held.push_back(name);
    }
    if (holds && blocking == nullptr) blocking = &backup;
  }
  if (held.empty()) return false;
  std::sort(held.begin(), held.end());
  std::vector<std::string> undone;
  for (const std::string& folder : plan.undo.report.folders) undone.push_back(nativePathText(folder));
  plan.refusal = RestoreRefusal::kRewritesLeftBehind;
  plan.refusalFolder = blocking->folder;
  plan.refusalTemplate = held.front();
  plan.refusalError =
      Error(Kind::restoreNotBack, {joinNames(undone), joinNames(held), nativePathText(blocking->folder),
                                   blockedReason(blocking->verdict)});
  return true;
}

// Why the newest backup that Restore would consider cannot be used, from
// its verdict; kNone for a folder that never stood for a finished run.
RestoreRefusal refusalOf(VerdictKind kind) {
  switch (kind) {
    case VerdictKind::kRestored:
      return RestoreRefusal::kAlreadyRestored;
    case VerdictKind::kTemplateChanged:
      return RestoreRefusal::kTemplateChanged;
    case VerdictKind::kTemplateMissing:
      return RestoreRefusal::kTemplateMissing;
    case VerdictKind::kTemplateUnreadable:
      return RestoreRefusal::kTemplateUnreadable;
    case VerdictKind::kCopyMissing:
    case VerdictKind::kCopyDamaged:
    case VerdictKind::kCopyUnreadable:
    case VerdictKind::kOlderCopyUnusable:
      return RestoreRefusal::kCopyUnusable;
    case VerdictKind::kUnusableManifest:
    case VerdictKind::kNotPlainName:
      return RestoreRefusal::kManifestUnusable;
    default:
      return RestoreRefusal::kNone;
  }
}

void refuseMismatch(RestorePlan& plan) {
  plan.refusalError = Error(Kind::restoreMismatch);
  for (const JudgedBackup& backup : plan.backups) {
    const RestoreRefusal why = refusalOf(backup.verdict.kind);
    if (why == RestoreRefusal::kNone) continue;
    plan.refusal = why;
    plan.refusalFolder = backup.folder;
    plan.refusalTemplate = backup.verdict.kind == VerdictKind::kOlderCopyUnusable
                               ? joinPath(baseName(backup.verdict.through), backup.verdict.detail)
                               : backup.verdict.detail;
    plan.refusalCause = backup.verdict.cause;
    return;
  }
  // No finished run of these core files: a template changed after a run
  // that did not finish keeps that run's rewrite, which nothing can undo.
  if (!plan.undo.report.leftAlone.empty()) {
    plan.refusal = RestoreRefusal::kTemplateChanged;
    plan.refusalTemplate = plan.undo.report.leftAlone.front();
    for (const JudgedBackup& backup : plan.backups) {
      if (backup.verdict.kind == VerdictKind::kUnfinished || backup.verdict.kind == VerdictKind::kRunning) {
        plan.refusalFolder = backup.folder;
        break;
      }
    }
    return;
  }
  plan.refusal = RestoreRefusal::kNoBackup;
  for (const JudgedBackup& backup : plan.backups) {
    if (backup.verdict.kind != VerdictKind::kOtherCoreFiles) continue;
    plan.refusal = RestoreRefusal::kOtherCoreFiles;
    plan.refusalFolder = backup.folder;
    return;
  }
}

// What the backups' recovery data said where the judging asked it: each
// folder's state, the mends Restore counts on, and the files beyond repair.
void noteRecovery(RestorePlan& plan, const BackupMender& mender) {
  for (JudgedBackup& backup : plan.backups) {
    const auto looked = mender.looked().find(backup.folder);
    if (looked != mender.looked().end() && looked->second.state != RecoveryState::kNone) {
      backup.recovery = looked->second.state;
      backup.damaged = looked->second.damaged;
    } else if (backup.folder.rfind(backupSearchRoots(plan.root)[0], 0) == 0 &&
               hasRecoveryData(backup.folder)) {
      backup.recovery = RecoveryState::kPresent;
    }
    if (backup.recovery == RecoveryState::kLost) {
      for (const std::string& name : backup.damaged)
        plan.beyondRepair.push_back(nativePathText(joinPath(baseName(backup.folder), name)));
    }
  }
  for (const auto& [folder, files] : mender.counted()) plan.mends.push_back({folder, files});
}

void mark(RestorePlan& plan) {
  for (JudgedBackup& backup : plan.backups) {
    backup.restoreUses = backup.folder == plan.uses;
    backup.passedThrough = std::find(plan.passedThrough.begin(), plan.passedThrough.end(), backup.folder) !=
                           plan.passedThrough.end();
  }
}

}  // namespace

Result<RestorePlan> planRestore(std::string_view root, bool busy) {
  RestorePlan plan;
  plan.root = std::string(root);
  Result<std::string> fingerprint = coreFingerprint(root);
  if (!fingerprint) return fingerprint.error();
  plan.fingerprint = fingerprint.value();
  // The store is read once: the undo's prediction, the candidates and every
  // verdict derive from it.
  plan.store = readStores(root);
  const StoreSnapshot& store = plan.store;
  plan.undo = predictUndo(root, store);
  const std::vector<const BackupFolderFacts*> candidates = candidatesOf(store, plan.fingerprint);
  for (const BackupFolderFacts& facts : store.folders) {
    plan.backups.push_back({facts.folder, {}, false, false, -1, RecoveryState::kNone, {}});
  }
  BackupMender mender(root);
  const std::vector<UnfinishedRun>& unfinished = plan.undo.unfinished;
  // Every template the candidates name, as the undo would leave it, and
  // every copy they hold of one is digested once, on every thread, for all
  // the verdicts.
  std::vector<std::string> named;
  for (const BackupFolderFacts* candidate : candidates) {
    if (!candidate->manifest) continue;
    for (const auto& entry : candidate->manifest->Templates) {
      if (!isPlainFileName(entry.first)) continue;
      named.push_back(joinPath(templateFolder(root), entry.first));
      named.push_back(joinPath(candidate->folder, entry.first));
    }
  }
  plan.undo.digestOnce(named);
  for (std::size_t i = 0; i < plan.backups.size(); ++i) {
    JudgedBackup& backup = plan.backups[i];
    const BackupFolderFacts& facts = store.folders[i];
    const auto run = std::find_if(unfinished.begin(), unfinished.end(),
                                  [&](const UnfinishedRun& u) { return u.folder == backup.folder; });
    if (run != unfinished.end()) {
      backup.verdict.kind = busy ? VerdictKind::kRunning : VerdictKind::kUnfinished;
      if (!busy) backup.stillRewritten = static_cast<long long>(run->stillRewritten);
      continue;
    }
    if (std::find(candidates.begin(), candidates.end(), &facts) == candidates.end()) {
      // Restore considers only the folders whose names begin with today's
      // fingerprint prefix; a name of that form with another prefix is a
      // backup of other core files, any other name none at all.
      backup.verdict.kind = hasFingerprintPrefixForm(baseName(backup.folder)) ? VerdictKind::kOtherCoreFiles
                                                                              : VerdictKind::kNotBackupName;
      continue;
    }
    backup.verdict = judgeBackup(root, facts, plan.fingerprint, candidates, &plan.undo, &mender);
    if (backup.verdict.kind == VerdictKind::kNoManifest && isRolledBack(facts, plan.undo)) {
      backup.verdict.kind = VerdictKind::kRolledBack;
    }
  }

  // A backup whose rewrites are undone only through an older one whose copy
  // cannot be used: what is wrong is the older folder's copy, and its verdict
  // says so (judged alone it would only see templates it never rewrote).
  for (const JudgedBackup& backup : plan.backups) {
    if (backup.verdict.kind != VerdictKind::kOlderCopyUnusable) continue;
    for (JudgedBackup& older : plan.backups) {
      if (older.folder != backup.verdict.through || !judgedOnTemplates(older.verdict.kind)) continue;
      const CopyState state = backup.verdict.throughCopy;
      older.verdict = verdictOf(state == CopyState::kMissing   ? VerdictKind::kCopyMissing
                                : state == CopyState::kDamaged ? VerdictKind::kCopyDamaged
                                                               : VerdictKind::kCopyUnreadable,
                                backup.verdict.detail);
      older.verdict.cause = backup.verdict.cause;
    }
  }
  noteRecovery(plan, mender);

  if (plan.undo.report.firstError) {
    plan.refusal = RestoreRefusal::kUndoPending;
    plan.refusalError = undoPendingError(plan.undo.report);
    return plan;
  }
  const std::vector<std::string>& undone = plan.undo.report.folders;
  // The folders are listed in Restore's order: the first usable one is where
  // it starts, and the last folder of its chain the one whose copies it
  // puts back.
  const auto first = std::find_if(plan.backups.begin(), plan.backups.end(), [](const JudgedBackup& backup) {
    return backup.verdict.kind == VerdictKind::kUsable;
  });
  if (first != plan.backups.end()) {
    const std::vector<std::string> chain = first->verdict.chain;
    plan.uses = chain.back();
    plan.passedThrough = undone;
    plan.passedThrough.insert(plan.passedThrough.end(), chain.begin(), chain.end() - 1);
    plan.copies = first->verdict.copies;
    // The chain's older folders come later in the list: each names the
    // newer one it was reached from.
    for (JudgedBackup& other : plan.backups) {
      const auto link = std::find(chain.begin(), chain.end(), other.folder);
      if (link != chain.end() && link != chain.begin()) {
        other.verdict = verdictOf(VerdictKind::kChained, baseName(*(link - 1)));
      }
    }
  } else if (!undone.empty()) {
    // The undo of the runs that did not finish is all there is to restore,
    // unless an older run's rewrite is still in place.
    if (!rewritesLeftBehind(plan, store)) {
      plan.uses = undone.front();
      plan.passedThrough.assign(undone.begin() + 1, undone.end());
    }
  } else {
    refuseMismatch(plan);
  }
  if (plan.refuses()) {
    plan.mends.clear();
    if (plan.refusalError && !plan.beyondRepair.empty()) {
      plan.refusalError =
          plan.refusalError->then(Message(Kind::restoreBeyondRepair, {joinNames(plan.beyondRepair)}), "\n\n");
    }
  }
  mark(plan);
  return plan;
}

std::string_view refusalCode(RestoreRefusal refusal) {
  switch (refusal) {
    case RestoreRefusal::kNone:
      return "";
    case RestoreRefusal::kUndoPending:
      return "undo_pending";
    case RestoreRefusal::kNoBackup:
      return "no_backup";
    case RestoreRefusal::kOtherCoreFiles:
      return "other_core_files";
    case RestoreRefusal::kAlreadyRestored:
      return "already_restored";
    case RestoreRefusal::kTemplateChanged:
      return "template_changed";
    case RestoreRefusal::kTemplateMissing:
      return "template_missing";
    case RestoreRefusal::kTemplateUnreadable:
      return "template_unreadable";
    case RestoreRefusal::kCopyUnusable:
      return "copy_unusable";
    case RestoreRefusal::kManifestUnusable:
      return "manifest_unusable";
    case RestoreRefusal::kRewritesLeftBehind:
      return "rewrites_left_behind";
  }
  return "";
}

Message refusalReason(const RestorePlan& plan) {
  const std::string folder = nativePathText(plan.refusalFolder);
  switch (plan.refusal) {
    case RestoreRefusal::kNone:
      return {};
    case RestoreRefusal::kUndoPending:
      return Message(Kind::restoreWhy_undoPending);
    case RestoreRefusal::kNoBackup:
      return Message(Kind::restoreWhy_noBackup);
    case RestoreRefusal::kOtherCoreFiles:
      return Message(Kind::restoreWhy_otherCore, {folder});
    case RestoreRefusal::kAlreadyRestored:
      return Message(Kind::restoreWhy_restored, {folder});
    case RestoreRefusal::kTemplateChanged:
      return Message(Kind::restoreWhy_templateChanged, {plan.refusalTemplate, folder});
    case RestoreRefusal::kTemplateMissing:
      return Message(Kind::restoreWhy_templateMissing, {plan.refusalTemplate, folder});
    case RestoreRefusal::kTemplateUnreadable:
      return Message(Kind::restoreWhy_templateUnreadable, {plan.refusalTemplate, folder, plan.refusalCause});
    case RestoreRefusal::kCopyUnusable:
      return Message(Kind::restoreWhy_copy, {plan.refusalTemplate, folder});
    case RestoreRefusal::kManifestUnusable:
      return Message(Kind::restoreWhy_manifest, {folder});
    case RestoreRefusal::kRewritesLeftBehind:
      return Message(Kind::restoreWhy_leftBehind, {plan.refusalTemplate, folder});
  }
  return {};
}

}  // namespace fm::engine
