#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/backup_store.h"
#include "engine/checks.h"
#include "engine/folder_guard.h"
#include "engine/operations.h"
#include "engine/selected_root.h"
#include "engine/template_swap.h"
#include "engine/templates.h"
#include "engine/virtual_stores.h"
#include "i18n/catalogue.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/path.h"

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

// The journal of a run, in its backup folder: one line per template, written
// and flushed to the disk before the template's rewrite is put in place:
//   NAME <tab> ORIGINAL DIGEST <tab> REWRITE DIGEST <newline>
// A finished run writes its manifest and removes the journal. A journal in a
// folder without manifest.json is the trace of a run that did not finish.
constexpr std::size_t kMaxJournalBytes = 16u << 20;

struct JournalLine {
  std::string name;
  std::string original;
  std::string patched;
};

std::string journalLine(std::string_view name, std::string_view original, std::string_view patched) {
  std::string line(name);
  line.append("\t").append(original).append("\t").append(patched).append("\n");
  return line;
}

// The whole lines of a journal; a last line cut short (the run died while
// writing it) and malformed lines are left out.
std::vector<JournalLine> parseJournal(std::string_view text) {
  std::vector<JournalLine> lines;
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
    const std::string_view line = text.substr(0, end);
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) continue;
    JournalLine parsed{std::string(line.substr(0, tab1)), std::string(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                       std::string(line.substr(tab2 + 1))};
    if (isPlainFileName(parsed.name) && !parsed.patched.empty()) lines.push_back(std::move(parsed));
  }
  return lines;
}

// Puts back the originals of an Apply Fix that did not finish: for each
// backup folder with a journal and no manifest, every template that still
// holds the rewrite the journal names gets its copy from that folder again
// (when the copy is the one the journal names). Then the journal goes. A run
// that follows starts from the originals, so its backup holds them and not
// the rewrites of the run before.
Status undoUnfinishedRuns(std::string_view root) {
  const std::string searchRoot = backupSearchRoots(root)[0];
  Result<std::vector<DirEntry>> folders = listDir(searchRoot);
  if (!folders) return {};  // no backups yet
  for (const DirEntry& entry : folders.value()) {
    if (!entry.isDir) continue;
    const std::string folder = joinPath(searchRoot, entry.name);
    const std::string journal = joinPath(folder, kJournalName);
    if (!fileInfo(journal) || fileInfo(joinPath(folder, "manifest.json"))) continue;
    Result<std::string> text = readWholeFile(journal, kMaxJournalBytes);
    if (!text) return text.error();
    for (const JournalLine& line : parseJournal(text.value())) {
      const std::string path = joinPath(templateFolder(root), line.name);
      const std::string copy = joinPath(folder, line.name);
      Result<std::string> current = fileHash(path);
      if (!current || current.value() != line.patched) continue;
      Result<std::string> kept = fileHash(copy);
      if (!kept || kept.value() != line.original) continue;
      if (Status put = replaceWithCopy(copy, path); !put) return put;
    }
    if (Status removed = removePath(journal); !removed) return removed;
  }
  return {};
}

// The per-template protocol: back up (digesting the template), rewrite
// beside the template (digesting the rewrite), note it in the journal, and
// rename the rewrite over the template: one rename, so that the template is
// at every moment either the original or the whole rewrite.
Result<FixedTemplate> fixTemplate(const std::string& path, const std::string& backupFolder, File& journal) {
  const std::string name = baseName(path);
  const std::string temp = tempPathOf(path);

  // The template's digest is taken while it is copied, the rewrite's while it
  // is written: each file is read once for both.
  std::string original, patched;
  if (Status copied = copyFile(path, joinPath(backupFolder, name), &original); !copied) return copied.error();
  (void)removePath(temp);
  Result<std::int64_t> handled = patchTemplate(path, temp, &patched);
  if (!handled) return i18n::keyedError("fixFail", {name, handled.error()});
  const auto dropTemp = [&](const Error& error) -> Error {
    (void)removePath(temp);
    return error;
  };
  if (Status noted = journal.write(journalLine(name, original, patched)); !noted) return dropTemp(noted.error());
  if (Status synced = journal.sync(); !synced) return dropTemp(synced.error());
  (void)removePath(oldPathOf(path));  // a leftover of an earlier version's swap
  if (Status swapped = replaceTemplate(temp, path); !swapped) return dropTemp(swapped.error());
  return FixedTemplate{name, std::move(original), std::move(patched), handled.value()};
}

Result<std::string> runApply(const Progress& progress, ApplyRecord& record) {
  const std::string root = selectedRoot();
  if (Status valid = validateRoot(root); !valid) return valid.error();
  const Result<FolderLock> lock = lockFolder(root);
  if (!lock) return lock.error();
  if (lisRunning()) return i18n::keyedError("runningFix");
  repairInterruptedSwaps(root);
  if (Status undone = undoUnfinishedRuns(root); !undone) return undone.error();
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
  record.backupFolder = backupFolder.value();
  const std::string journalPath = joinPath(backupFolder.value(), kJournalName);
  Result<File> journal = createFile(journalPath);
  if (!journal) return journal.error();
  PatchManifest manifest;
  manifest.ToolVersion = std::string(kToolVersion);
  manifest.Created = createdText(localNow());
  manifest.CoreFingerprint = fingerprint.value();

  std::int64_t handled = 0;
  for (std::size_t i = 0; i < templates.size(); ++i) {
    if (progress) progress(i + 1, templates.size(), baseName(templates[i]));
    Result<FixedTemplate> fixed = fixTemplate(templates[i], backupFolder.value(), journal.value());
    if (!fixed) return fixed.error();
    manifest.Templates[fixed.value().name] = {fixed.value().original, fixed.value().patched};
    handled += fixed.value().handled;
    record.templates.push_back(std::move(fixed).value());
  }
  // A backup without its manifest can never be restored: failing to write
  // it fails the run.
  if (Status written = writeManifest(backupFolder.value(), manifest); !written) return written.error();
  // The run is finished: the manifest now stands for it.
  (void)journal.value().close();
  (void)removePath(journalPath);
  return withNotReachedNote(root, i18n::fill(i18n::tr("fixDone"), {static_cast<long long>(handled)}));
}

}  // namespace

Result<std::string> applyFontmend(const Progress& progress, ApplyRecord& record) {
  record = {};
  Result<std::string> report = runApply(progress, record);
  record.outcome = !report ? report.error().key() : record.backupFolder.empty() ? "noNeed" : "fixDone";
  return report;
}

Result<std::string> applyFontmend(const Progress& progress) {
  ApplyRecord record;
  return applyFontmend(progress, record);
}

}  // namespace fm::engine
