#include <algorithm>
#include <optional>
#include <utility>

#include "engine/backup_store.h"
#include "engine/backup_verdict.h"
#include "engine/checks.h"
#include "engine/folder_guard.h"
#include "engine/operations.h"
#include "engine/parallel.h"
#include "engine/run_journal.h"
#include "engine/selected_root.h"
#include "engine/template_swap.h"
#include "engine/templates.h"
#include "i18n/catalogue.h"
#include "platform/env.h"
#include "platform/path.h"
#include "platform/text.h"

namespace fm::engine {

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string_view::npos;
}

namespace {

// The text of restoreDone for the folder, shown as the system writes paths,
// like every other path the user sees.
std::string restoreDoneText(const std::string& folder) {
  return i18n::fill(i18n::tr("restoreDone"), {nativePathText(folder)});
}

// Why a backup of these core files cannot be used, as a part of
// restoreNotBack; empty where its manifest itself is not one Restore reads.
std::string blockedReason(const Verdict& verdict) {
  switch (verdict.kind) {
    case VerdictKind::kTemplateChanged:
    case VerdictKind::kTemplateMissing:
      return i18n::fill(i18n::tr("restoreBlockedTemplate"), {verdict.detail});
    case VerdictKind::kCopyMissing:
    case VerdictKind::kCopyDamaged:
      return i18n::fill(i18n::tr("restoreBlockedCopy"), {verdict.detail});
    default:
      return "";
  }
}

// After the undo of unfinished runs found no backup to use: the originals
// are back only if no finished run's rewrite is still in place. A template
// that holds the rewrite of a backup that cannot be used (a template of it
// changed or gone since, a copy lost) keeps the originals out of reach; the
// error names the runs undone, those templates and the backup that blocks.
std::optional<Error> rewritesLeftBehind(std::string_view root,
                                        const std::vector<std::pair<std::string, Verdict>>& judged,
                                        const UndoReport& undone) {
  std::vector<std::string> held;
  std::string blocking, reason;
  for (const auto& [folder, verdict] : judged) {
    const std::string why = blockedReason(verdict);
    if (why.empty()) continue;
    const std::optional<PatchManifest> manifest = readManifest(folder);
    if (!manifest) continue;
    bool holds = false;
    for (const auto& [name, hash] : manifest->Templates) {
      if (hash.Patched == hash.Original) continue;  // a rewrite that changed nothing
      const Result<std::string> current = fileHash(joinPath(templateFolder(root), name));
      if (!current || current.value() != hash.Patched) continue;
      holds = true;
      if (std::find(held.begin(), held.end(), name) == held.end()) held.push_back(name);
    }
    if (holds && blocking.empty()) {
      blocking = folder;
      reason = why;
    }
  }
  if (held.empty()) return std::nullopt;
  std::sort(held.begin(), held.end());
  std::vector<std::string> undoneFolders;
  for (const std::string& folder : undone.folders) undoneFolders.push_back(nativePathText(folder));
  return i18n::keyedError("restoreNotBack",
                          {joinNames(undoneFolders), joinNames(held), nativePathText(blocking), reason});
}

Result<std::string> runRestore(const Progress& progress, RestoreRecord& record, UndoReport& undone) {
  const std::string root = selectedRoot();
  if (Status valid = validateRoot(root); !valid) return valid.error();
  const Result<FolderLock> lock = lockFolder(root);
  if (!lock) return lock.error();
  if (lisRunning()) return i18n::keyedError("runningRestore");
  // First the runs that did not finish: their rewrites are undone from their
  // own copies, which leaves the templates as they were before those runs.
  repairInterruptedSwaps(root);
  undone = undoUnfinishedRuns(root);
  if (undone.firstError) return undoPendingError(undone);
  Result<std::string> fingerprint = coreFingerprint(root);
  if (!fingerprint) return fingerprint.error();
  record.coreFingerprint = fingerprint.value();

  const std::vector<std::string> candidates = candidateFolders(root, fingerprint.value());
  std::vector<std::pair<std::string, Verdict>> judged;
  for (const std::string& candidate : candidates) {
    const Verdict verdict = judgeBackup(root, candidate, fingerprint.value(), candidates);
    if (verdict.kind != VerdictKind::kUsable) {
      judged.emplace_back(candidate, verdict);
      continue;
    }

    // After several Apply Fix runs the originals are those of the oldest
    // backups of the chain; the newer ones hold earlier runs' rewrites.
    const std::string& folder = verdict.chain.back();
    record.backupFolder = folder;
    record.passedThrough = undone.folders;
    record.passedThrough.insert(record.passedThrough.end(), verdict.chain.begin(), verdict.chain.end() - 1);
    for (const CopyBack& copy : verdict.copies) record.templates.push_back({copy.name, false});
    // Each copy goes to its template's temporary file and to the disk on a
    // worker thread; the renames follow in order on this one.
    const auto pathOf = [&](std::size_t i) { return joinPath(templateFolder(root), verdict.copies[i].name); };
    std::vector<Status> staged(verdict.copies.size());
    Status failure;
    OrderedWork work;
    work.prepare = [&](std::size_t i) {
      staged[i] = stageCopy(verdict.copies[i].copy, pathOf(i), verdict.copies[i].original);
      return static_cast<bool>(staged[i]);
    };
    if (progress) {
      work.announce = [&](std::size_t i) { progress(i + 1, verdict.copies.size(), verdict.copies[i].name); };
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
    runInOrder(verdict.copies.size(), work);
    if (!failure) return failure.error();
    return restoreDoneText(folder);
  }
  // No complete backup fits: a run that did not finish and was undone above
  // was all there was to restore, unless an older run's rewrite is still in
  // place.
  if (!undone.folders.empty()) {
    record.backupFolder = undone.folders.front();
    record.passedThrough.assign(undone.folders.begin() + 1, undone.folders.end());
    for (const std::string& name : undone.putBack) record.templates.push_back({name, true});
    if (std::optional<Error> notBack = rewritesLeftBehind(root, judged, undone)) return *notBack;
    return restoreDoneText(record.backupFolder);
  }
  return i18n::keyedError("restoreMismatch");
}

}  // namespace

Result<std::string> restoreFontmend(const Progress& progress, RestoreRecord& record) {
  record = {};
  UndoReport undone;
  Result<std::string> report = runRestore(progress, record, undone);
  record.outcome = report ? "restoreDone" : report.error().key();
  return withUndoNotes(std::move(report), undone);
}

Result<std::string> restoreFontmend(const Progress& progress) {
  RestoreRecord record;
  return restoreFontmend(progress, record);
}

}  // namespace fm::engine
