#include "engine/backup_store.h"
#include "engine/backup_verdict.h"
#include "engine/checks.h"
#include "engine/folder_guard.h"
#include "engine/operations.h"
#include "engine/selected_root.h"
#include "engine/template_swap.h"
#include "engine/templates.h"
#include "i18n/catalogue.h"
#include "platform/env.h"
#include "platform/path.h"

namespace fm::engine {

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string_view::npos;
}

namespace {

Result<std::string> runRestore(const Progress& progress, RestoreRecord& record) {
  const std::string root = selectedRoot();
  if (Status valid = validateRoot(root); !valid) return valid.error();
  const Result<FolderLock> lock = lockFolder(root);
  if (!lock) return lock.error();
  if (lisRunning()) return i18n::keyedError("runningRestore");
  repairInterruptedSwaps(root);
  Result<std::string> fingerprint = coreFingerprint(root);
  if (!fingerprint) return fingerprint.error();
  record.coreFingerprint = fingerprint.value();

  const std::vector<std::string> candidates = candidateFolders(root, fingerprint.value());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::vector<std::string> older(candidates.begin() + static_cast<std::ptrdiff_t>(i) + 1, candidates.end());
    PatchManifest manifest;
    const Verdict verdict = judgeBackup(root, candidates[i], fingerprint.value(), older, &manifest);
    if (verdict.kind != VerdictKind::kUsable) continue;

    // After several Apply Fix runs the originals are those of the oldest
    // backup of the chain; the newer ones hold earlier runs' rewrites.
    const std::string& folder = verdict.chain.back();
    record.backupFolder = folder;
    record.passedThrough.assign(verdict.chain.begin(), verdict.chain.end() - 1);
    for (const auto& entry : manifest.Templates) record.templates.push_back({entry.first, false});
    std::size_t index = 0;
    for (const auto& entry : manifest.Templates) {
      const std::string& file = entry.first;
      if (progress) progress(index + 1, manifest.Templates.size(), file);
      const std::string current = joinPath(templateFolder(root), file);
      if (Status copied = replaceWithCopy(joinPath(folder, file), current); !copied) return copied.error();
      record.templates[index++].restored = true;
    }
    // The folder as the system writes paths, like every other path the
    // user sees.
    return i18n::fill(i18n::tr("restoreDone"), {nativePathText(folder)});
  }
  return i18n::keyedError("restoreMismatch");
}

}  // namespace

Result<std::string> restoreFontmend(const Progress& progress, RestoreRecord& record) {
  record = {};
  Result<std::string> report = runRestore(progress, record);
  record.outcome = report ? "restoreDone" : report.error().key();
  return report;
}

Result<std::string> restoreFontmend(const Progress& progress) {
  RestoreRecord record;
  return restoreFontmend(progress, record);
}

}  // namespace fm::engine
