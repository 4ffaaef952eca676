#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/backup_store.h"
#include "engine/checks.h"
#include "engine/folder_guard.h"
#include "engine/operations.h"
#include "engine/run_journal.h"
#include "engine/selected_root.h"
#include "engine/template_swap.h"
#include "engine/templates.h"
#include "engine/virtual_stores.h"
#include "i18n/catalogue.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/text.h"

namespace fm::engine {

namespace {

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
// beside the template (digesting the rewrite), note it in the journal, and
// rename the rewrite over the template: one rename, so that the template is
// at every moment either the original or the whole rewrite. Once the rename
// has happened the template is in the record, whatever fails after it.
Status fixTemplate(const std::string& path, const std::string& backupFolder, File& journal, ApplyRecord& record) {
  const std::string name = baseName(path);
  const std::string temp = tempPathOf(path);

  // The template's digest is taken while it is copied, the rewrite's while it
  // is written: each file is read once for both.
  std::string original, patched;
  if (Status copied = copyFile(path, joinPath(backupFolder, name), &original); !copied) return copied;
  (void)removePath(temp);
  Result<std::int64_t> handled = patchTemplate(path, temp, &patched);
  if (!handled) return i18n::keyedError("fixFail", {name, handled.error()});
  const auto dropTemp = [&](const Error& error) -> Status {
    (void)removePath(temp);
    return error;
  };
  if (Status written = journal.write(journalLine({name, original, patched})); !written) {
    return dropTemp(written.error());
  }
  if (Status synced = journal.sync(); !synced) return dropTemp(synced.error());
  bool renamed = false;
  Status swapped = replaceTemplate(temp, path, &renamed);
  if (renamed) record.templates.push_back({name, std::move(original), std::move(patched), handled.value(), false});
  if (!swapped) return dropTemp(swapped.error());
  return {};
}

// A run that fails after making its backup folder puts back every template
// it rewrote, from its own copies, before it reports: the folder is as it
// was, and the backup folder keeps the copies. What cannot be put back now
// stays in the journal for the next Restore or Apply Fix, and the message
// says so after the failure's own text.
Error undoFailedRun(std::string_view root, const std::string& backupFolder, File& journal, ApplyRecord& record,
                    const Error& failure) {
  (void)journal.close();
  // The swapped templates: a line noted for a template whose rename did not
  // happen names one that holds its original.
  std::vector<JournalLine> swapped;
  for (const FixedTemplate& t : record.templates) swapped.push_back({t.name, t.original, t.patched});
  const UndoReport undone = undoRun(root, backupFolder, swapped);
  for (FixedTemplate& t : record.templates) {
    t.putBack = std::find(undone.putBack.begin(), undone.putBack.end(), t.name) != undone.putBack.end();
  }
  if (undone.stillRewritten.empty()) return failure;
  return failure.withMessage(i18n::fill(i18n::tr("undoIncomplete"),
                                        {failure, *undone.firstError, joinNames(undone.stillRewritten)}));
}

Result<std::string> runApply(const Progress& progress, ApplyRecord& record, UndoReport& undone) {
  const std::string root = selectedRoot();
  if (Status valid = validateRoot(root); !valid) return valid.error();
  const Result<FolderLock> lock = lockFolder(root);
  if (!lock) return lock.error();
  if (lisRunning()) return i18n::keyedError("runningFix");
  // A run that did not finish is undone first, so that this run's backup
  // holds the originals and not that run's rewrites. While it cannot be, the
  // run changes nothing else.
  repairInterruptedSwaps(root);
  undone = undoUnfinishedRuns(root);
  if (undone.firstError) return undoPendingError(undone);
  Result<std::string> fingerprint = coreFingerprint(root);
  if (!fingerprint) return fingerprint.error();
  record.coreFingerprint = fingerprint.value();

  const std::vector<std::string> templates = templateFiles(root);
  if (templates.empty()) return i18n::keyedError("noTemplate");
  std::int64_t found = 0;
  for (const std::string& path : templates) {
    Result<std::int64_t> count = countProblemFonts(path);
    if (!count) return i18n::keyedError("readFail", {baseName(path), count.error()});
    found += count.value();
  }
  if (found == 0) return withNotReachedNote(root, std::string(i18n::tr("noNeed")));

  Result<std::string> backupFolder = createBackupFolder(root, fingerprint.value());
  if (!backupFolder) return backupFolder.error();
  const std::string& folder = backupFolder.value();
  record.backupFolder = folder;
  Result<File> journal = createFile(joinPath(folder, kJournalName));
  if (!journal) return journal.error();
  PatchManifest manifest;
  manifest.ToolVersion = std::string(kToolVersion);
  manifest.Created = createdText(localNow());
  manifest.CoreFingerprint = fingerprint.value();

  for (std::size_t i = 0; i < templates.size(); ++i) {
    if (progress) progress(i + 1, templates.size(), baseName(templates[i]));
    if (Status fixed = fixTemplate(templates[i], folder, journal.value(), record); !fixed) {
      return undoFailedRun(root, folder, journal.value(), record, fixed.error());
    }
    const FixedTemplate& done = record.templates.back();
    manifest.Templates[done.name] = {done.original, done.patched};
  }
  // A backup without its manifest can never be restored: failing to write
  // it fails the run.
  if (Status written = writeManifest(folder, manifest); !written) {
    return undoFailedRun(root, folder, journal.value(), record, written.error());
  }
  // The run is finished: the manifest now stands for it.
  (void)journal.value().close();
  (void)removePath(joinPath(folder, kJournalName));
  std::int64_t handled = 0;
  for (const FixedTemplate& t : record.templates) handled += t.handled;
  return withNotReachedNote(root, i18n::fill(i18n::tr("fixDone"), {static_cast<long long>(handled)}));
}

}  // namespace

Result<std::string> applyFontmend(const Progress& progress, ApplyRecord& record) {
  record = {};
  UndoReport undone;
  Result<std::string> report = runApply(progress, record, undone);
  record.outcome = !report ? report.error().key() : record.backupFolder.empty() ? "noNeed" : "fixDone";
  return withUndoNotes(std::move(report), undone);
}

Result<std::string> applyFontmend(const Progress& progress) {
  ApplyRecord record;
  return applyFontmend(progress, record);
}

}  // namespace fm::engine
