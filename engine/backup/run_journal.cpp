#include "engine/backup/run_journal.h"

#include <algorithm>
#include <functional>

#include "engine/backup/backup_store.h"
#include "engine/backup/manifest.h"
#include "engine/backup/store_snapshot.h"
#include "engine/install/checks.h"
#include "engine/rewrite/template_swap.h"
#include "engine/rewrite/templates.h"
#include "engine/work/parallel.h"
#include "i18n/catalogue.h"
#include "platform/env.h"
#include "platform/path.h"
#include "platform/sha256.h"
#include "platform/syserror.h"
#include "platform/text.h"

namespace fm::engine {

namespace {

constexpr std::size_t kMaxJournalBytes = 16u << 20;
constexpr std::string_view kManifestTemp = "manifest.json.halvoran_tmp";

// Where a copy's rewrite is made again when the journal cannot be read.
std::string rebuildPathOf(std::string_view folder, std::string_view name) {
  return joinPath(folder, std::string(name) + ".halvoran_tmp");
}

struct Run {
  std::string folder;
  std::vector<JournalLine> lines;
};

// What an undo reads and changes: the disk itself, or a prediction that
// keeps its put-backs in memory and changes nothing (predictUndo). Both
// meet the same decisions in undoRuns, so that what a plan says the undo
// will do is what the undo does.
struct UndoIo {
  // The digest a file holds now (after the put-backs made so far).
  std::function<Result<std::string>(const std::string& path)> digest;
  // Puts the copy (with the digest original) over the template at path;
  // renamed as for replaceWithCopy.
  std::function<Status(const std::string& copy, const std::string& path, const std::string& original,
                       bool* renamed)>
      putBack;
  // Where a copy's rewrite is made again when a journal cannot be read.
  std::function<std::string(std::string_view folder, std::string_view name)> remadeAt;
  bool acts = true;  // journals and leftovers are removed
};

UndoIo diskIo() {
  return {[](const std::string& path) { return fileHash(path); },
          [](const std::string& copy, const std::string& path, const std::string& original, bool* renamed) {
            return replaceWithCopy(copy, path, renamed, original);
          },
          rebuildPathOf, true};
}

// A run is finished once its manifest is written (whole: it is renamed into
// place); one that cannot be read does not stand for the run.
bool hasManifest(std::string_view folder) { return readManifest(folder).has_value(); }

// Whether nothing at path can hold a template's content: it is not there, or
// a folder stands in its place. Anything else (a file that cannot be read
// now, a folder on the way that cannot be searched) may.
bool holdsNoFile(std::string_view path) {
  Result<FileInfo> info = fileInfo(path);
  return info ? info.value().isDir : isNotFoundCode(info.error().code());
}

// Whether the backup folder holds a journal (or anything in its place, or
// cannot be looked into).
bool hasJournal(std::string_view folder) {
  Result<FileInfo> journal = fileInfo(joinPath(folder, kJournalName));
  return journal || !isNotFoundCode(journal.error().code());
}

enum class LineState { kOpen, kPutBack, kSettled, kLeftAlone, kStuck };

// Undoes the runs' lines together. A template goes back while it holds the
// rewrite of any of the lines, so the order of the runs does not matter:
// after a run made from another run's rewrites it ends at the original from
// before both.
UndoReport undoRuns(std::string_view root, const std::vector<Run>& runs, const UndoIo& io) {
  UndoReport report;
  for (const Run& run : runs) report.runs.push_back(run.folder);
  const std::string templates = templateFolder(root);
  std::vector<std::vector<LineState>> states;
  std::size_t lineCount = 0;
  for (const Run& run : runs) {
    states.emplace_back(run.lines.size(), LineState::kOpen);
    lineCount += run.lines.size();
  }

  bool progress = true;
  for (std::size_t pass = 0; progress && pass <= lineCount; ++pass) {
    progress = false;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      for (std::size_t l = 0; l < runs[r].lines.size(); ++l) {
        if (states[r][l] != LineState::kOpen) continue;
        const JournalLine& line = runs[r].lines[l];
        const std::string path = joinPath(templates, line.name);
        const std::string copy = joinPath(runs[r].folder, line.name);
        Result<std::string> current = io.digest(path);
        if (!current || current.value() != line.patched) continue;
        const Result<std::string> kept = io.digest(copy);
        if (judgeCopy(copy, &kept, line.original).state != CopyState::kIntact) continue;
        // Put back also when only the read-only attribute could not be set
        // again afterwards.
        bool renamed = false;
        if (!io.putBack(copy, path, line.original, &renamed) && !renamed) continue;
        states[r][l] = LineState::kPutBack;
        progress = true;
      }
    }
  }

  // Every line not put back is settled now, or stays open for a later run.
  for (std::size_t r = 0; r < runs.size(); ++r) {
    bool settled = true;
    bool putBack = false;
    for (std::size_t l = 0; l < runs[r].lines.size(); ++l) {
      const JournalLine& line = runs[r].lines[l];
      LineState& state = states[r][l];
      const auto stuck = [&](const Error& error) {
        state = LineState::kStuck;
        if (!report.firstError) report.firstError = error;
        report.stillRewritten.push_back(line.name);
      };
      if (state == LineState::kPutBack) {
        putBack = true;
        report.putBack.push_back(line.name);
        continue;
      }
      const std::string path = joinPath(templates, line.name);
      const std::string copy = joinPath(runs[r].folder, line.name);
      Result<std::string> current = io.digest(path);
      if (!current) {
        // A template that is gone (or a folder in its place) cannot hold the
        // rewrite; a file that cannot be read now may.
        if (holdsNoFile(path)) {
          state = LineState::kLeftAlone;
          report.leftAlone.push_back(line.name);
        } else {
          stuck(current.error());
        }
      } else if (current.value() == line.original) {
        state = LineState::kSettled;  // never swapped, or put back before
      } else if (current.value() != line.patched) {
        state = LineState::kLeftAlone;  // changed since the run
        report.leftAlone.push_back(line.name);
      } else if (const Result<std::string> kept = io.digest(copy);
                 judgeCopy(copy, &kept, line.original).state == CopyState::kUnreadable) {
        stuck(kept.error());  // unreadable: the digest failed
      } else if (judgeCopy(copy, &kept, line.original).state != CopyState::kIntact) {
        // The copy is gone (quarantined, tidied away, a folder in its place)
        // or damaged: it cannot be put back, now or later. The template keeps
        // the whole rewrite.
        state = LineState::kLeftAlone;
        report.leftAlone.push_back(line.name);
      } else {
        bool renamed = false;
        if (Status put = io.putBack(copy, path, line.original, &renamed); put || renamed) {
          state = LineState::kPutBack;
          putBack = true;
          report.putBack.push_back(line.name);
        } else {
          stuck(put.error());
        }
      }
      settled = settled && state != LineState::kStuck;
    }
    if (putBack) report.folders.push_back(runs[r].folder);
    if (settled && io.acts) {
      (void)removePath(joinPath(runs[r].folder, kManifestTemp));
      for (const JournalLine& line : runs[r].lines) {
        (void)removePath(rebuildPathOf(runs[r].folder, line.name));
      }
      (void)removePath(joinPath(runs[r].folder, kJournalName));
    }
  }
  if (io.acts) removeSwapLeftovers(root);
  return report;
}

// Whether the file at part holds exactly the first bytes of the file at
// whole and fewer of them: a copy cut short while it was being made.
bool isCutShortCopyOf(std::string_view part, std::string_view whole) {
  Result<File> a = openRead(part);
  Result<File> b = openRead(whole);
  if (!a || !b) return false;
  Result<std::uint64_t> partSize = a.value().size();
  Result<std::uint64_t> wholeSize = b.value().size();
  if (!partSize || !wholeSize || partSize.value() >= wholeSize.value()) return false;
  std::vector<char> left(1u << 16), right(1u << 16);
  for (std::uint64_t at = 0; at < partSize.value();) {
    Result<std::size_t> n = a.value().readAt(at, left);
    if (!n || n.value() == 0) return false;
    const std::span<char> want(right.data(), n.value());
    Result<std::size_t> m = b.value().readAt(at, want);
    if (!m || m.value() != n.value() ||
        !std::equal(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n.value()), right.begin())) {
      return false;
    }
    at += n.value();
  }
  return true;
}

// The run's copies tie it to the templates by content, whatever its journal
// says: the run copied every template before it swapped in its rewrite, and
// the rewrite depends on the template's bytes alone, so a template that is
// exactly the rewrite of its copy (made again) holds this run's rewrite. So a
// journal that was emptied, cut short or damaged still has its lines in the
// folder. The copies named in skip (the journal's own lines) are left out;
// so are copies whose template is the copy (never swapped, or put back), and
// templates that hold neither (changed since: not this run's to undo). A
// copy that cannot be rewritten is one the run could not rewrite either (it
// stopped there) or one damaged since. Where the journal is whole it is
// what tells, and such a copy is passed over. Where the journal is there and
// damaged (strict), such a copy decides nothing unless it is the first
// bytes of its template (cut short while the run copied it: the template is
// the original): otherwise whether its template holds the rewrite cannot
// be told, and that is the error, as is a copy that cannot be read now.
Result<std::vector<JournalLine>> tieCopies(std::string_view root, std::string_view folder,
                                           const std::vector<std::string>& skip, bool strict,
                                           const UndoIo& io) {
  Result<std::vector<DirEntry>> entries = listDir(folder);
  if (!entries) return entries.error();
  std::vector<JournalLine> lines;
  for (const DirEntry& entry : entries.value()) {
    if (entry.isDir || !isTemplateName(entry.name) || !isPlainFileName(entry.name)) continue;
    if (std::find(skip.begin(), skip.end(), entry.name) != skip.end()) continue;
    const std::string copy = joinPath(folder, entry.name);
    Result<std::string> original = fileHash(copy);
    if (!original) {
      if (holdsNoFile(copy)) continue;
      return original.error();
    }
    const std::string path = joinPath(templateFolder(root), entry.name);
    Result<std::string> current = io.digest(path);
    if (current && current.value() == original.value()) continue;
    if (!current && holdsNoFile(path)) continue;
    JournalLine line{entry.name, original.value(), ""};
    const std::string remade = io.remadeAt(folder, entry.name);
    const Result<std::int64_t> patched = patchTemplate(copy, remade, &line.patched);
    (void)removePath(remade);
    if (!patched) {
      if (!strict || isCutShortCopyOf(copy, path)) continue;
      return Error(Kind::undoUndecided, {nativePathText(copy), patched.error(), entry.name});
    }
    // A template that cannot be read now keeps the line: the undo meets it.
    if (current && current.value() != line.patched) continue;
    lines.push_back(std::move(line));
  }
  return lines;
}

// The run's lines: its journal's whole lines whose checksum holds, and the
// lines its copies give for the templates the journal does not name.
Result<Run> readRun(std::string_view root, std::string_view folder, const UndoIo& io) {
  std::vector<JournalLine> lines;
  bool damaged = hasJournal(folder);
  if (Result<std::string> text = readWholeFile(joinPath(folder, kJournalName), kMaxJournalBytes)) {
    lines = parseJournal(text.value(), &damaged);
  }
  std::vector<std::string> named;
  for (const JournalLine& line : lines) named.push_back(line.name);
  Result<std::vector<JournalLine>> tied = tieCopies(root, folder, named, damaged, io);
  if (!tied) return tied.error();
  lines.insert(lines.end(), tied.value().begin(), tied.value().end());
  std::sort(lines.begin(), lines.end(),
            [](const JournalLine& a, const JournalLine& b) { return a.name < b.name; });
  return Run{std::string(folder), std::move(lines)};
}

// Reads only: the digests are the disk's, and rewrites made again go to the
// user's temporary folder.
UndoIo readingIo() {
  UndoIo io;
  io.digest = [](const std::string& path) { return fileHash(path); };
  io.remadeAt = [](std::string_view, std::string_view name) {
    return joinPath(tempDir(), "fontmend-" + std::to_string(processId()) + "-" + std::string(name));
  };
  io.acts = false;
  return io;
}

}  // namespace

namespace {

// A line's checksum: the first 16 hexadecimal digits of the SHA-256 digest
// of its three fields as written; empty where the system's digest failed
// (the line is then written as earlier versions wrote it).
std::string lineCheck(std::string_view fields) {
  Sha256 sha;
  sha.update(fields);
  Result<std::string> hex = sha.finishHex();
  return hex ? hex.value().substr(0, 16) : std::string();
}

}  // namespace

std::string journalLine(const JournalLine& line) {
  const std::string fields = line.name + "\t" + line.original + "\t" + line.patched;
  const std::string check = lineCheck(fields);
  return check.empty() ? fields + "\n" : fields + "\t" + check + "\n";
}

std::vector<JournalLine> parseJournal(std::string_view text, bool* damaged) {
  // Nothing at all, a zero byte (what a disk leaves of blocks never
  // written) or a last line without its end: not the journal as written.
  if (damaged != nullptr) {
    *damaged = text.empty() || text.back() != '\n' || text.find('\0') != std::string_view::npos;
  }
  std::vector<JournalLine> lines;
  const auto dropped = [&] {
    if (damaged != nullptr) *damaged = true;
  };
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
    std::string_view line = text.substr(0, end);
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) {
      dropped();
      continue;
    }
    // A fourth field is the line's checksum (earlier versions wrote none):
    // a line whose checksum does not hold was damaged.
    if (const std::size_t tab3 = line.find('\t', tab2 + 1); tab3 != std::string_view::npos) {
      const std::string check = lineCheck(line.substr(0, tab3));
      if (check.empty() || line.substr(tab3 + 1) != check) {
        dropped();
        continue;
      }
      line = line.substr(0, tab3);
    }
    JournalLine parsed{std::string(line.substr(0, tab1)), std::string(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                       std::string(line.substr(tab2 + 1))};
    if (isPlainFileName(parsed.name) && !parsed.patched.empty()) {
      lines.push_back(std::move(parsed));
    } else {
      dropped();
    }
  }
  return lines;
}

UndoReport undoRun(std::string_view root, std::string_view folder, const std::vector<JournalLine>& lines) {
  return undoRuns(root, {Run{std::string(folder), lines}}, diskIo());
}

namespace {

// The templates of the run's lines that still hold its rewrite, as the io
// sees them before the undo; a template that cannot be read counts.
std::size_t stillRewrittenOf(std::string_view root, const Run& run, const UndoIo& io) {
  std::size_t count = 0;
  for (const JournalLine& line : run.lines) {
    const std::string path = joinPath(templateFolder(root), line.name);
    Result<std::string> current = io.digest(path);
    if (current ? current.value() == line.patched : !holdsNoFile(path)) ++count;
  }
  return count;
}

UndoReport undoUnfinished(std::string_view root, const StoreSnapshot& snapshot, const UndoIo& io,
                          std::vector<UnfinishedRun>* unfinished = nullptr) {
  // A run cut off between its manifest and the removal of its journal is
  // finished: the journal is only a leftover.
  if (Result<std::vector<std::string>> finished = journalFoldersOf(snapshot, true); finished && io.acts) {
    for (const std::string& folder : finished.value()) (void)removePath(joinPath(folder, kJournalName));
  }

  Result<std::vector<std::string>> folders = journalFoldersOf(snapshot, false);
  if (!folders) {
    UndoReport report;
    report.firstError = folders.error();
    return report;
  }
  std::vector<Run> runs;
  std::optional<Error> unreadable;
  for (const std::string& folder : folders.value()) {
    Result<Run> run = readRun(root, folder, io);
    if (run) {
      if (unfinished) unfinished->push_back({folder, stillRewrittenOf(root, run.value(), io)});
      runs.push_back(std::move(run).value());
    } else {
      // What its copies tie to cannot be told.
      if (unfinished) unfinished->push_back({folder, 1});
      if (!unreadable) unreadable = run.error();
    }
  }
  UndoReport report = undoRuns(root, runs, io);
  // A run whose lines cannot be known may have templates that hold its
  // rewrites: it stays unfinished, and so does the operation.
  if (!report.firstError) report.firstError = unreadable;
  return report;
}

}  // namespace

UndoReport undoUnfinishedRuns(std::string_view root) {
  return undoUnfinished(root, readStores(root), diskIo());
}

void PredictedUndo::digestOnce(const std::vector<std::string>& paths) {
  std::vector<std::string> fresh;
  for (const std::string& path : paths) {
    if (taken_.count(path) == 0 && std::find(fresh.begin(), fresh.end(), path) == fresh.end())
      fresh.push_back(path);
  }
  std::vector<std::optional<Result<std::string>>> found(fresh.size());
  forEachIndex(fresh.size(), [&](std::size_t i) { found[i] = digestAfter(fresh[i]); });
  for (std::size_t i = 0; i < fresh.size(); ++i) taken_.emplace(fresh[i], std::move(*found[i]));
}

Result<std::string> PredictedUndo::digestAfter(std::string_view path) const {
  if (const auto at = digests.find(std::string(path)); at != digests.end()) return at->second;
  if (const auto at = taken_.find(std::string(path)); at != taken_.end()) return at->second;
  Result<std::string> now = fileHash(path);
  // A swap cut off between its two renames is repaired first: the template
  // is then its set-aside file.
  if (!now && isNotFoundCode(now.error().code()) && dirName(path) == templates) {
    if (Result<std::string> aside = fileHash(std::string(path) + ".halvoran_old")) return aside;
  }
  return now;
}

PredictedUndo predictUndo(std::string_view root) { return predictUndo(root, readStores(root)); }

PredictedUndo predictUndo(std::string_view root, const StoreSnapshot& snapshot) {
  PredictedUndo predicted;
  predicted.templates = templateFolder(root);
  UndoIo io;
  io.digest = [&](const std::string& path) { return predicted.digestAfter(path); };
  io.putBack = [&](const std::string& copy, const std::string& path, const std::string& original,
                   bool* renamed) {
    predicted.digests[path] = original;
    predicted.sources[path] = copy;
    *renamed = true;
    return Status();
  };
  // A rewrite made again to learn its digest goes to the user's temporary
  // folder: the prediction writes nothing into the installation.
  io.remadeAt = readingIo().remadeAt;
  io.acts = false;
  predicted.report = undoUnfinished(root, snapshot, io, &predicted.unfinished);
  return predicted;
}

std::vector<UnfinishedRun> unfinishedRuns(std::string_view root) {
  std::vector<UnfinishedRun> found;
  Result<std::vector<std::string>> folders = journalFoldersOf(readStores(root), false);
  if (!folders) return found;
  const UndoIo io = readingIo();
  for (const std::string& folder : folders.value()) {
    Result<Run> run = readRun(root, folder, io);
    // A run whose lines cannot be read: what its copies tie to cannot be told.
    found.push_back({folder, run ? stillRewrittenOf(root, run.value(), io) : 1});
  }
  return found;
}

bool isUnfinishedRun(std::string_view folder) { return hasJournal(folder) && !hasManifest(folder); }

Result<std::vector<JournalLine>> runLines(std::string_view root, std::string_view folder) {
  Result<Run> run = readRun(root, folder, readingIo());
  if (!run) return run.error();
  return std::move(run).value().lines;
}

Error undoPendingError(const UndoReport& report, bool acted) {
  const Error error = report.firstError.value_or(Error());
  // The advice fits the cause: a file held by another program is free again
  // once that program is closed; one this user may not read needs other
  // rights; one that cannot be read at all needs a person's decision.
  Kind text = Kind::undoPendingUnreadable;
  switch (fileTrouble(error.code())) {
    case FileTrouble::kHeld:
      text = Kind::undoPending;
      break;
    case FileTrouble::kDenied:
      text = Kind::undoPendingDenied;
      break;
    case FileTrouble::kOther:
      break;
  }
  // What the undo did before it stopped: "nothing else" only where it put
  // nothing back.
  const Message done =
      !acted || report.putBack.empty()
          ? Message(Kind::undoNothingElse)
          : Message(Kind::undoPutBack, {joinNames(report.putBack), joinNames(report.stillRewritten)});
  return Error(Kind::undoPending).toldAs(Message(text, {error, done}));
}

Result<Message> withUndoNotes(Result<Message> outcome, const UndoReport& report) {
  if (report.leftAlone.empty()) return outcome;
  Message note(Kind::undoLeftAlone, {joinNames(report.leftAlone)});
  // Reports break their lines as Windows does, errors with line feeds.
  if (outcome) return std::move(outcome).value().then(std::move(note));
  return outcome.error().then(std::move(note), "\n\n");
}

}  // namespace fm::engine
