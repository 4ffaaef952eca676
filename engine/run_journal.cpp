#include "engine/run_journal.h"

#include <algorithm>
#include <functional>

#include "engine/backup_store.h"
#include "engine/checks.h"
#include "engine/operations.h"
#include "engine/template_swap.h"
#include "engine/templates.h"
#include "i18n/catalogue.h"
#include "platform/path.h"
#include "platform/text.h"

namespace fm::engine {

namespace {

constexpr std::size_t kMaxJournalBytes = 16u << 20;
constexpr std::string_view kManifestTemp = "manifest.json.halvoran_tmp";

struct Run {
  std::string folder;
  std::vector<JournalLine> lines;
};

// A run is finished once its manifest is written (whole: it is renamed into
// place); one that cannot be read does not stand for the run.
bool hasManifest(std::string_view folder) { return readManifest(folder).has_value(); }

// The backup folders of the current store that hold a journal, newest name
// first; those with a manifest only when withManifest.
std::vector<std::string> journalFolders(std::string_view root, bool withManifest) {
  const std::string searchRoot = backupSearchRoots(root)[0];
  Result<std::vector<DirEntry>> entries = listDir(searchRoot);
  std::vector<std::string> folders;
  if (!entries) return folders;  // no backups yet
  for (const DirEntry& entry : entries.value()) {
    if (!entry.isDir) continue;
    const std::string folder = joinPath(searchRoot, entry.name);
    if (!fileInfo(joinPath(folder, kJournalName))) continue;
    if (hasManifest(folder) == withManifest) folders.push_back(folder);
  }
  std::sort(folders.begin(), folders.end(), std::greater<>());
  return folders;
}

enum class LineState { kOpen, kPutBack, kSettled, kLeftAlone, kStuck };

// Undoes the runs' lines together. A template goes back while it holds the
// rewrite of any of the lines, so the order of the runs does not matter:
// after a run made from another run's rewrites it ends at the original from
// before both.
UndoReport undoRuns(std::string_view root, const std::vector<Run>& runs) {
  UndoReport report;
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
        Result<std::string> current = fileHash(path);
        if (!current || current.value() != line.patched) continue;
        Result<std::string> kept = fileHash(copy);
        if (!kept || kept.value() != line.original) continue;
        // Put back also when only the read-only attribute could not be set
        // again afterwards.
        bool renamed = false;
        if (!replaceWithCopy(copy, path, &renamed) && !renamed) continue;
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
      Result<std::string> current = fileHash(path);
      if (!current) {
        // A template that is gone cannot hold the rewrite; one that cannot be
        // read now may.
        if (fileInfo(path)) {
          stuck(current.error());
        } else {
          state = LineState::kLeftAlone;
          report.leftAlone.push_back(line.name);
        }
      } else if (current.value() == line.original) {
        state = LineState::kSettled;  // never swapped, or put back before
      } else if (current.value() != line.patched) {
        state = LineState::kLeftAlone;  // changed since the run
        report.leftAlone.push_back(line.name);
      } else if (Result<std::string> kept = fileHash(copy); !kept) {
        stuck(kept.error());
      } else if (kept.value() != line.original) {
        // The copy is no longer the original: it cannot be put back, now or
        // later.
        state = LineState::kLeftAlone;
        report.leftAlone.push_back(line.name);
      } else {
        bool renamed = false;
        if (Status put = replaceWithCopy(copy, path, &renamed); put || renamed) {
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
    if (settled) {
      (void)removePath(joinPath(runs[r].folder, kManifestTemp));
      (void)removePath(joinPath(runs[r].folder, kJournalName));
    }
  }
  removeSwapLeftovers(root);
  return report;
}

Result<Run> readRun(std::string_view folder) {
  Result<std::string> text = readWholeFile(joinPath(folder, kJournalName), kMaxJournalBytes);
  if (!text) return text.error();
  return Run{std::string(folder), parseJournal(text.value())};
}

}  // namespace

std::string journalLine(const JournalLine& line) {
  return line.name + "\t" + line.original + "\t" + line.patched + "\n";
}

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

UndoReport undoRun(std::string_view root, std::string_view folder, const std::vector<JournalLine>& lines) {
  return undoRuns(root, {Run{std::string(folder), lines}});
}

UndoReport undoUnfinishedRuns(std::string_view root) {
  // A run cut off between its manifest and the removal of its journal is
  // finished: the journal is only a leftover.
  for (const std::string& folder : journalFolders(root, true)) (void)removePath(joinPath(folder, kJournalName));

  std::vector<Run> runs;
  std::optional<Error> unreadable;
  for (const std::string& folder : journalFolders(root, false)) {
    Result<Run> run = readRun(folder);
    if (run) {
      runs.push_back(std::move(run).value());
    } else if (!unreadable) {
      unreadable = run.error();
    }
  }
  UndoReport report = undoRuns(root, runs);
  // A journal that cannot be read may name templates that hold its
  // rewrites: the run stays unfinished, and so does the operation.
  if (!report.firstError) report.firstError = unreadable;
  return report;
}

std::vector<UnfinishedRun> unfinishedRuns(std::string_view root) {
  std::vector<UnfinishedRun> found;
  for (const std::string& folder : journalFolders(root, false)) {
    UnfinishedRun unfinished{folder, 0};
    Result<Run> run = readRun(folder);
    if (run) {
      for (const JournalLine& line : run.value().lines) {
        Result<std::string> current = fileHash(joinPath(templateFolder(root), line.name));
        if (current ? current.value() == line.patched : fileInfo(joinPath(templateFolder(root), line.name)).ok()) {
          ++unfinished.stillRewritten;
        }
      }
    }
    found.push_back(std::move(unfinished));
  }
  return found;
}

Error undoPendingError(const UndoReport& report) {
  return i18n::keyedError("undoPending", {report.firstError.value_or(Error())});
}

Result<std::string> withUndoNotes(Result<std::string> outcome, const UndoReport& report) {
  if (report.leftAlone.empty()) return outcome;
  const std::string note = i18n::fill(i18n::tr("undoLeftAlone"), {joinNames(report.leftAlone)});
  // Reports break their lines as Windows does, errors with line feeds.
  if (outcome) return outcome.value() + "\r\n\r\n" + note;
  return outcome.error().withMessage(outcome.error().message() + "\n\n" + note);
}

}  // namespace fm::engine
