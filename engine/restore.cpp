#include "engine/backup_store.h"
#include "engine/backup_verdict.h"
#include "engine/checks.h"
#include "engine/operations.h"
#include "engine/selected_root.h"
#include "engine/template_swap.h"
#include "engine/templates.h"
#include "i18n/catalogue.h"
#include "platform/lock.h"
#include "platform/path.h"

namespace fm::engine {

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string_view::npos;
}

Result<std::string> restoreFontmend(const Progress& progress) {
  const std::string root = selectedRoot();
  const FolderLock lock(root);
  if (Status valid = validateRoot(root); !valid) return valid.error();
  if (lisRunning()) return Error(std::string(i18n::tr("runningRestore")));
  repairInterruptedSwaps(root);
  Result<std::string> fingerprint = coreFingerprint(root);
  if (!fingerprint) return fingerprint.error();

  for (const std::string& searchRoot : backupSearchRoots(root)) {
    for (const std::string& name : findBackupCandidates(searchRoot, fingerprint.value())) {
      const std::string folder = joinPath(searchRoot, name);
      PatchManifest manifest;
      if (judgeBackup(root, folder, fingerprint.value(), &manifest).kind != VerdictKind::kUsable) continue;

      std::size_t index = 0;
      for (const auto& [file, hash] : manifest.Templates) {
        if (progress) progress(++index, manifest.Templates.size(), file);
        const std::string current = joinPath(templateFolder(root), file);
        if (Status copied = replaceWithCopy(joinPath(folder, file), current); !copied) return copied.error();
      }
      return i18n::fill(i18n::tr("restoreDone"), {folder});
    }
  }
  return Error(std::string(i18n::tr("restoreMismatch")));
}

}  // namespace fm::engine
