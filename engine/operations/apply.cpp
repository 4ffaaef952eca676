#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/backup/backup_mend.h"
#include "engine/backup/backup_store.h"
#include "engine/backup/run_journal.h"
#include "engine/install/checks.h"
#include "engine/operations/apply_preflight.h"
#include "engine/operations/folder_guard.h"
#include "engine/operations/operations.h"
#include "engine/operations/selected_root.h"
#include "engine/proof/rewrite_proof.h"
#include "engine/rewrite/template_swap.h"
#include "engine/rewrite/templates.h"
#include "engine/virtualization/virtual_stores.h"
#include "engine/work/parallel.h"
#include "platform/clock.h"
#include "platform/env.h"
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
    waitForClock(std::chrono::milliseconds(200));
  }
}

// The per-template protocol: back up (digesting the template), rewrite
// beside the template (digesting the rewrite), note it in the journal, and
// rename the rewrite over the template: one rename, so that the template is
// at every moment either the original or the whole rewrite. The first two
// steps are a template's preparation, done by the worker threads ahead of
// the swaps; the journal lines and the renames follow in template order on
// the operation's thread. Once the rename has happened the template is in
// the record, whatever fails after it.
struct PreparedTemplate {
  std::string path;
  Status status;  // the preparation's failure, with the text the run ends with
  std::string original, patched;
  std::int64_t handled = 0;
  // The recovery data's description of the copy, made once it is swapped.
  std::shared_ptr<CopyDescription> described;
};

// The slice size of the recovery data that a run over these templates
// writes once every one is done: from the templates' sizes (their copies')
// and that of the manifest naming them all (its digests all 64 digits
// long). 0 where a size cannot be told: the copies are then read for it.
std::uint64_t expectedSliceSize(const std::vector<std::string>& templates, PatchManifest manifest) {
  std::vector<std::uint64_t> sizes;
  const std::string digest(64, '0');
  for (const std::string& path : templates) {
    Result<FileInfo> info = fileInfo(path);
    if (!info) return 0;
    sizes.push_back(info.value().size);
    manifest.Templates[baseName(path)] = {digest, digest};
  }
  sizes.push_back(encodeManifest(manifest).size());
  return recoverySliceSize(sizes);
}

// The template's entries as the rewrite reads them, for its proof; opened
// when the proof first asks.
class RewriteReading final : public TemplateTexts {
 public:
  explicit RewriteReading(std::string path) : path_(std::move(path)) {}
  bool read(std::size_t index, std::string_view name, std::string& text) override {
    if (!tried_) {
      tried_ = true;
      if (Result<TemplateEntries> opened = TemplateEntries::open(path_))
        entries_.emplace(std::move(opened).value());
    }
    return entries_ && entries_->read(index, name, text);
  }

 private:
  std::string path_;
  bool tried_ = false;
  std::optional<TemplateEntries> entries_;
};

// Writes the rewrite of the template beside it and proves it, read back
// from the disk, against the template; a rewrite that does not prove, or
// whose directory does not read back as an archive at all (the rewrite's
// own check), is written once more. Gives the handled count, the rewrite's
// digest as read back in patched. A template that cannot be rewritten (it
// cannot be read, the rewrite cannot be written) is fixFail at once: writing
// again would meet the same template.
Result<std::int64_t> writeProvenRewrite(const std::string& path, std::string& patched, MemoryBudget& budget) {
  const std::string name = baseName(path);
  const std::string temp = tempPathOf(path);
  // How the last rewrite written differs from the template.
  Message difference;
  for (int attempt = 0; attempt < 2; ++attempt) {
    (void)removePath(temp);
    bool unreadable = false;
    Result<std::int64_t> handled = patchTemplate(path, temp, nullptr, &budget, &unreadable);
    if (!handled && unreadable) {
      // Written whole and flushed, and yet not an archive when read back:
      // the disk's fault, as for a rewrite that does not prove.
      difference = said(ProofDifference{.field = ProofField::kUnreadable, .error = handled.error()});
      continue;
    }
    if (!handled) return Error(Kind::fixFail, {name, handled.error()});
    // The template's data was just read against its CRC-32s by the rewrite:
    // the rewrite's CRC-32s against those prove its other entries' bytes.
    // The template's XML texts come from the rewrite's reader, held by the
    // proof to the template's CRC-32s with zlib's.
    RewriteReading reading(path);
    Result<ProofOutcome> proof =
        proveRewrite(path, temp, &budget,
                     {.countLeftAlone = false, .everyByte = false, .samples = false, .texts = &reading});
    if (!proof) {
      (void)removePath(temp);
      return Error(Kind::fixFail, {name, proof.error()});
    }
    if (proof.value().proven()) {
      Result<std::string> digest = fileHash(temp);
      if (!digest) {
        (void)removePath(temp);
        return digest.error();
      }
      patched = std::move(digest).value();
      return handled;
    }
    difference = said(*proof.value().difference);
  }
  (void)removePath(temp);
  return Error(Kind::rewriteNotProven, {name, nativePathText(temp), difference});
}

// The copy goes to the disk and is read back before the rewrite is made, and
// both are flushed and proven before a journal line can name them. The
// digests recorded are those of the files as read back.
bool prepareTemplate(PreparedTemplate& t, const std::string& backupFolder, MemoryBudget& budget) {
  const std::string name = baseName(t.path);
  Result<std::string> original = copyReadBack(t.path, joinPath(backupFolder, name), name);
  if (!original) {
    t.status = original.error();
    return false;
  }
  t.original = std::move(original).value();
  Result<std::int64_t> handled = writeProvenRewrite(t.path, t.patched, budget);
  if (!handled) {
    t.status = handled.error();
    return false;
  }
  t.handled = handled.value();
  return true;
}

// Swaps in the prepared templates [first, end), all prepared without
// failure: their journal lines first, flushed once for all of them, then
// each rename. Gives end, or the template that failed, whose rewrite it
// removes (those after it are discarded like every template prepared
// ahead).
std::size_t swapPrepared(std::vector<PreparedTemplate>& prepared, std::size_t first, std::size_t end,
                         File& journal, ApplyRecord& record, Status& failure) {
  if (first == end) return end;
  const auto failAt = [&](std::size_t i, const Status& error) {
    failure = error;
    (void)removePath(tempPathOf(prepared[i].path));
    return i;
  };
  std::string lines;
  for (std::size_t i = first; i < end; ++i) {
    lines += journalLine({baseName(prepared[i].path), prepared[i].original, prepared[i].patched});
  }
  Status noted = journal.write(lines);
  if (noted) noted = journal.sync();
  if (!noted) return failAt(first, noted);
  for (std::size_t i = first; i < end; ++i) {
    PreparedTemplate& t = prepared[i];
    bool renamed = false;
    Status swapped = replaceTemplate(tempPathOf(t.path), t.path, &renamed);
    if (renamed) {
      record.templates.push_back(
          {baseName(t.path), std::move(t.original), std::move(t.patched), t.handled, false});
    }
    if (!swapped) return failAt(i, swapped);
  }
  return end;
}

// A run that fails after making its backup folder puts back every template
// it rewrote, from its own copies, before it reports: the folder is as it
// was, and the backup folder keeps the copies. What cannot be put back now
// stays in the journal for the next Restore or Apply Fix, and the message
// says so after the failure's own text.
Error undoFailedRun(std::string_view root, const std::string& backupFolder, File& journal,
                    ApplyRecord& record, const Error& failure) {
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
  return failure.toldAs(
      Message(Kind::undoIncomplete, {failure, *undone.firstError, joinNames(undone.stillRewritten)}));
}

// The report of a run that writes nothing: no reference at all, or only
// references the rewrite leaves alone (other letter cases, UTF-16 entries),
// each kind named.
Message noNeed(const ApplyPreflight& pre) {
  const std::int64_t leftAlone = pre.references - pre.toReplace;
  if (pre.utf16 > 0) return Message(Kind::noNeedUtf16, {pre.utf16, leftAlone});
  if (leftAlone == 0) return Message(Kind::noNeed);
  return Message(Kind::noNeedLeftAlone, {leftAlone});
}

Result<Message> runApply(const Progress& progress, ApplyRecord& record, UndoReport& undone,
                         const ApplyOptions& options) {
  const std::string root = selectedRoot();
  if (Status valid = validateRoot(root); !valid) return valid.error();
  const Result<FolderLock> lock = lockFolder(root);
  if (!lock) return lock.error();
  // What the run will do is decided before anything is written, as scan
  // shows it (preflightApply); the run then does it.
  const ApplyPreflight pre = preflightApply(root);
  if (!pre.fingerprint.empty()) record.coreFingerprint = pre.fingerprint;
  record.running = pre.running;
  if (pre.refusal) {
    if (pre.refusal->kind() == Kind::readFail) {
      for (std::size_t i = 0; i < pre.tallies.size() && record.failedAt.empty(); ++i) {
        if (!pre.tallies[i]) record.failedAt = baseName(pre.templates[i]);
      }
    }
    return *pre.refusal;
  }
  // Asked to run only if needed, a run that would replace nothing writes
  // nothing: no backup, no rewrite of the references it leaves alone.
  if (options.onlyIfNeeded && pre.toReplace == 0) {
    // A run that did not finish is undone all the same, as Apply Fix undoes
    // it: the templates it rewrote get their originals back, which hold no
    // reference to replace either (the preflight read them from the copies).
    if (!pre.undo.report.runs.empty()) {
      repairInterruptedSwaps(root);
      undone = undoUnfinishedRuns(root);
      if (undone.firstError) return undoPendingError(undone, true);
      if (undone.folders != pre.undo.report.folders || undone.putBack != pre.undo.report.putBack) {
        return Error(Kind::applyStateChanged);
      }
      std::vector<std::string> runs;
      for (const std::string& folder : undone.runs) runs.push_back(nativePathText(folder));
      return withNotReachedNote(root, Message(Kind::noNeedAfterUndo, {joinNames(runs)}));
    }
    return withNotReachedNote(root, noNeed(pre));
  }
  // First the runs that did not finish: their rewrites are undone from their
  // own copies, so that this run's backup holds the originals and not that
  // run's rewrites.
  repairInterruptedSwaps(root);
  removeLeftoverMendFiles(root);
  undone = undoUnfinishedRuns(root);
  if (undone.firstError) return undoPendingError(undone, true);
  // Under the folder's lock only a disk that does not do what it is told
  // makes the undo differ from the one the preflight saw.
  if (undone.folders != pre.undo.report.folders || undone.putBack != pre.undo.report.putBack) {
    return Error(Kind::applyStateChanged);
  }
  const std::vector<std::string>& templates = pre.templates;
  if (pre.references == 0) return withNotReachedNote(root, noNeed(pre));
  MemoryBudget budget;
  const std::string fingerprint = pre.fingerprint;

  Result<std::string> backupFolder = createBackupFolder(root, fingerprint);
  if (!backupFolder) return backupFolder.error();
  const std::string& folder = backupFolder.value();
  record.backupFolder = folder;
  Result<File> journal = createFile(joinPath(folder, kJournalName));
  if (!journal) return journal.error();
  PatchManifest manifest;
  manifest.ToolVersion = std::string(kToolVersion);
  manifest.Created = createdText(localNow());
  manifest.CoreFingerprint = fingerprint;

  std::vector<PreparedTemplate> prepared(templates.size());
  for (std::size_t i = 0; i < templates.size(); ++i) prepared[i].path = templates[i];
  Status failure;
  OrderedWork work;
  work.prepare = [&](std::size_t i) { return prepareTemplate(prepared[i], folder, budget); };
  // The copies are described for the recovery data on this thread, which
  // otherwise waits for the workers, at the slice size the run's copies and
  // manifest will give.
  const std::uint64_t sliceSize = expectedSliceSize(templates, manifest);
  const auto describe = [&](std::size_t first, std::size_t end) {
    if (sliceSize == 0) return;
    for (std::size_t i = first; i < end; ++i) {
      const std::string name = baseName(prepared[i].path);
      Result<std::shared_ptr<CopyDescription>> described =
          CopyDescription::read(joinPath(folder, name), name, sliceSize);
      if (described) prepared[i].described = std::move(described).value();
    }
  };
  if (progress)
    work.announce = [&](std::size_t i) { progress(i + 1, templates.size(), baseName(templates[i])); };
  work.finish = [&](std::size_t first, std::size_t end) {
    // Only the last of them can have failed; those before it go in first,
    // as with one thread.
    const std::size_t ready = prepared[end - 1].status ? end : end - 1;
    const std::size_t reached = swapPrepared(prepared, first, ready, journal.value(), record, failure);
    if (reached == ready) describe(first, ready);
    if (reached != ready) {
      record.failedAt = baseName(prepared[reached].path);
      return reached;
    }
    if (ready != end) {
      failure = prepared[ready].status;
      record.failedAt = baseName(prepared[ready].path);
    }
    return ready;
  };
  // A template prepared ahead of the one that failed was never swapped in:
  // its rewrite and its copy go.
  work.discard = [&](std::size_t i) {
    (void)removePath(tempPathOf(templates[i]));
    (void)removePath(joinPath(folder, baseName(templates[i])));
  };
  runInOrder(templates.size(), work);
  if (!failure) return undoFailedRun(root, folder, journal.value(), record, failure.error());
  for (const FixedTemplate& done : record.templates)
    manifest.Templates[done.name] = {done.original, done.patched};
  // A backup without its manifest can never be restored: failing to write
  // it fails the run.
  if (Status written = writeManifest(folder, manifest); !written) {
    record.failedAt = "manifest.json";
    return undoFailedRun(root, folder, journal.value(), record, written.error());
  }
  // The run is finished: the manifest now stands for it.
  (void)journal.value().close();
  (void)removePath(joinPath(folder, kJournalName));
  std::int64_t handled = 0;
  for (const FixedTemplate& t : record.templates) handled += t.handled;
  Message report(Kind::fixDone, {handled});
  // The recovery data lets Restore mend the copies and the manifest when
  // the disk damages them later. The backup can be restored without it, so
  // a failure to write it only says so.
  std::vector<std::string> copies;
  for (const auto& entry : manifest.Templates) copies.push_back(entry.first);
  std::map<std::string, std::shared_ptr<CopyDescription>> described;
  for (PreparedTemplate& t : prepared) {
    if (t.described) described[baseName(t.path)] = std::move(t.described);
  }
  if (Status recovery = writeRecoveryData(folder, copies, described); !recovery) {
    report = std::move(report).then(Message(Kind::recoveryNotWritten, {recovery.error()}));
  }
  return withNotReachedNote(root, std::move(report));
}

}  // namespace

bool rolledBack(const ApplyRecord& record, std::vector<std::string>& notBack) {
  for (const FixedTemplate& t : record.templates)
    if (!t.putBack) notBack.push_back(t.name);
  return notBack.empty();
}

Result<Message> applyFontmend(const Progress& progress, ApplyRecord& record, const ApplyOptions& options) {
  record = {};
  UndoReport undone;
  Result<Message> report = runApply(progress, record, undone, options);
  record.outcome = std::string(codeOf(report ? report.value().kind() : report.error().kind()));
  return withUndoNotes(std::move(report), undone);
}

Result<Message> applyFontmend(const Progress& progress, ApplyRecord& record) {
  return applyFontmend(progress, record, ApplyOptions{});
}

Result<Message> applyFontmend(const Progress& progress) {
  ApplyRecord record;
  return applyFontmend(progress, record);
}

}  // namespace fm::engine
