#include <chrono>
#include <thread>

#include "engine/backup_store.h"
#include "engine/checks.h"
#include "engine/operations.h"
#include "engine/selected_root.h"
#include "engine/template_swap.h"
#include "engine/templates.h"
#include "i18n/catalogue.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/path.h"

namespace fm::engine {

namespace {

Error catalogueError(std::string_view key) { return Error(std::string(i18n::tr(key))); }

// Creates a new backup folder under the current search root, named by the
// fingerprint and the local time. A folder of that name that exists already
// (a run in the same second) is never reused: the clock is read again until
// a free name comes.
Result<std::string> createBackupFolder(std::string_view root, std::string_view fingerprint) {
  const std::string searchRoot = backupSearchRoots(root)[0];
  if (Status made = makeDirs(searchRoot); !made) return made.error();
  for (;;) {
    const std::string folder = joinPath(searchRoot, backupFolderName(fingerprint, localNow()));
    Result<bool> created = makeNewDir(folder);
    if (!created) return created.error();
    if (created.value()) return folder;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// The per-template protocol: back up (digesting the template), rewrite
// beside the template (digesting the rewrite), swap it in by two renames.
Result<std::int64_t> fixTemplate(const std::string& path, const std::string& backupFolder,
                                 PatchManifest& manifest) {
  const std::string name = baseName(path);
  const std::string temp = tempPathOf(path);
  const std::string old = oldPathOf(path);

  // The template's digest is taken while it is copied, the rewrite's while it
  // is written: each file is read once for both.
  std::string original, patched;
  if (Status copied = copyFile(path, joinPath(backupFolder, name), &original); !copied) return copied.error();
  (void)removePath(temp);
  Result<std::int64_t> handled = patchTemplate(path, temp, &patched);
  if (!handled) return Error(i18n::fill(i18n::tr("fixFail"), {name, handled.error()}));
  (void)removePath(old);
  if (Status aside = renameReplace(path, old); !aside) {
    (void)removePath(temp);
    return aside.error();
  }
  if (Status swapped = renameReplace(temp, path); !swapped) {
    (void)renameReplace(old, path);
    return swapped.error();
  }
  (void)removePath(old);
  manifest.Templates[name] = {original, patched};
  return handled.value();
}

}  // namespace

Result<std::string> applyFontmend(const Progress& progress) {
  const std::string root = selectedRoot();
  const FolderLock lock(root);
  if (Status valid = validateRoot(root); !valid) return valid.error();
  if (lisRunning()) return catalogueError("runningFix");
  repairInterruptedSwaps(root);
  Result<std::string> fingerprint = coreFingerprint(root);
  if (!fingerprint) return fingerprint.error();

  const std::vector<std::string> templates = templateFiles(root);
  if (templates.empty()) return catalogueError("noTemplate");
  std::int64_t found = 0;
  for (const std::string& path : templates) {
    Result<std::int64_t> count = countProblemFonts(path);
    if (!count) return Error(i18n::fill(i18n::tr("readFail"), {baseName(path), count.error()}));
    found += count.value();
  }
  if (found == 0) return std::string(i18n::tr("noNeed"));

  Result<std::string> backupFolder = createBackupFolder(root, fingerprint.value());
  if (!backupFolder) return backupFolder.error();
  PatchManifest manifest;
  manifest.ToolVersion = std::string(kToolVersion);
  manifest.Created = createdText(localNow());
  manifest.CoreFingerprint = fingerprint.value();

  std::int64_t handled = 0;
  for (std::size_t i = 0; i < templates.size(); ++i) {
    if (progress) progress(i + 1, templates.size(), baseName(templates[i]));
    Result<std::int64_t> count = fixTemplate(templates[i], backupFolder.value(), manifest);
    if (!count) return count.error();
    handled += count.value();
  }
  // A backup without its manifest can never be restored: failing to write
  // it fails the run.
  if (Status written = writeManifest(backupFolder.value(), manifest); !written) return written.error();
  return i18n::fill(i18n::tr("fixDone"), {static_cast<long long>(handled)});
}

}  // namespace fm::engine
