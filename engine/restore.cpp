#include "engine/backup_store.h"
#include "engine/checks.h"
#include "engine/operations.h"
#include "engine/selected_root.h"
#include "engine/template_swap.h"
#include "engine/templates.h"
#include "i18n/catalogue.h"
#include "platform/lock.h"
#include "platform/path.h"

namespace fm::engine {

namespace {

// Whether a backup's manifest fits the installation: same core files, plain
// names, and every rewritten template still in place unchanged.
bool fits(const std::string& root, const PatchManifest& manifest, const std::string& fingerprint) {
  if (manifest.CoreFingerprint != fingerprint) return false;
  for (const auto& [name, hash] : manifest.Templates) {
    if (!isPlainFileName(name)) return false;
  }
  for (const auto& [name, hash] : manifest.Templates) {
    Result<std::string> current = fileHash(joinPath(templateFolder(root), name));
    if (!current || current.value() != hash.Patched) return false;
  }
  return true;
}

}  // namespace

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
      const std::optional<PatchManifest> manifest = readManifest(folder);
      if (!manifest || !fits(root, *manifest, fingerprint.value())) continue;

      std::size_t index = 0;
      for (const auto& [file, hash] : manifest->Templates) {
        if (progress) progress(++index, manifest->Templates.size(), file);
        const std::string current = joinPath(templateFolder(root), file);
        if (Status copied = replaceWithCopy(joinPath(folder, file), current); !copied) return copied.error();
      }
      return i18n::fill(i18n::tr("restoreDone"), {folder});
    }
  }
  return Error(std::string(i18n::tr("restoreMismatch")));
}

}  // namespace fm::engine
