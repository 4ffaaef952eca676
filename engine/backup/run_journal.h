#pragma once
// The journal of an Apply Fix run, and the undo of runs that did not finish.
//
// Every run writes apply.journal into its backup folder: one line per
// template, written and flushed to the disk before that template's rewrite is
// renamed over it:
//   NAME <tab> ORIGINAL DIGEST <tab> REWRITE DIGEST <tab> CHECK <newline>
// CHECK is the first 16 hexadecimal digits of the SHA-256 digest of the
// three fields with their two tabs; earlier versions wrote lines without it,
// which are still read. The journal alone is never taken for the whole
// truth: the run's copies tie it to the templates by content (a template
// that is exactly the rewrite of its copy holds that run's rewrite), so a
// journal emptied, cut short, damaged or unreadable still lets the undo
// find every template the run swapped; where that cannot be told, the undo
// says so (undoUndecided) and the operation stops.
// A finished run writes its manifest and then removes the journal. A journal
// in a folder without manifest.json is the trace of a run that did not finish
// (cut off, or failed and unable to put everything back): its templates may
// hold its rewrites while no manifest lets Restore find their originals.
//
// The undo puts such a template back only when it holds exactly the rewrite
// that its line names, from the run's copy, and only when that copy has the
// line's original digest. A template that holds anything else was changed
// after the run (or never swapped) and is left as it is; so is a template
// whose copy is gone, damaged or a folder: it keeps the whole rewrite. A
// journal is removed only when every line is settled; only a file that is
// there and cannot be read now (a template, a copy), or a damaged journal
// beside a copy that cannot be rewritten, keeps the run unfinished; what
// needs a person is named in the error.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "platform/result.h"

namespace fm::engine {

inline constexpr std::string_view kJournalName = "apply.journal";

struct JournalLine {
  std::string name;      // the template's file name
  std::string original;  // digest of the template before the run (its copy's)
  std::string patched;   // digest of the rewrite renamed over it
};

// A journal's text for one line: its three fields and their checksum.
std::string journalLine(const JournalLine& line);

// The whole lines of a journal whose checksum holds, or that have none (as
// earlier versions wrote them); a last line cut short (the run died while
// writing it), malformed lines and lines whose checksum does not hold are
// left out. With damaged given, it tells whether the text is not the
// journal as a run writes it: empty, a line left out, a last line without
// its end, a zero byte.
std::vector<JournalLine> parseJournal(std::string_view text, bool* damaged = nullptr);

// What an undo did and what it could not do.
struct UndoReport {
  // Every run folder whose lines it went through (an unfinished run), newest
  // first; its journal is removed unless the run stays unfinished.
  std::vector<std::string> runs;
  // The run folders whose rewrites were put back (at least one template),
  // newest first.
  std::vector<std::string> folders;
  std::vector<std::string> putBack;    // templates given their original back
  std::vector<std::string> leftAlone;  // changed since the run: left as they are
  // Templates that still hold a rewrite of an unfinished run, because they,
  // their copies or the rename could not be dealt with now; with the first
  // of those errors. The runs' journals stay.
  std::vector<std::string> stillRewritten;
  std::optional<Error> firstError;
};

// Undoes one run from its journal lines and its backup folder (a failed run
// undoing itself). Removes the journal when every line is settled. The
// template folder's temporary files of the run go as well.
UndoReport undoRun(std::string_view root, std::string_view folder, const std::vector<JournalLine>& lines);

// Undoes every unfinished run of the current backup store, whatever the
// order of their folders' names: a template goes back step by step while it
// holds the rewrite of one of them, so that after runs cut off one after the
// other it holds the original from before the first. Journals left in folders
// that have a manifest (a run cut off after its manifest) are removed, as are
// the swap's temporary files beside the templates. Never fails: what could
// not be done is in the report.
UndoReport undoUnfinishedRuns(std::string_view root);

struct UnfinishedRun {
  std::string folder;
  std::size_t stillRewritten = 0;
};

struct StoreSnapshot;

// What undoUnfinishedRuns would do now, worked out without changing
// anything (a rewrite made again for a journal that cannot be read goes to
// the user's temporary folder and is removed): its report, and the digests
// the templates would hold after it, and after the repair of swaps cut off
// between their two renames (repairInterruptedSwaps), which comes first.
struct PredictedUndo {
  UndoReport report;
  std::string templates;  // the template folder
  // Template path -> the digest it would hold after the undo, and the copy
  // it would then be, for every template the undo would put back.
  std::map<std::string, std::string> digests;
  std::map<std::string, std::string> sources;
  // The unfinished runs it went through, newest first, as unfinishedRuns
  // gives them.
  std::vector<UnfinishedRun> unfinished;

  // The digest the file at path would hold after the repair and the undo;
  // the disk's own where neither changes it. Reads only; safe on any thread.
  Result<std::string> digestAfter(std::string_view path) const;
  // Takes the digests of those paths now, on every thread, so that
  // digestAfter gives them without reading again (for a plan that judges
  // the same templates for several backups). Not while digestAfter runs.
  void digestOnce(const std::vector<std::string>& paths);

 private:
  std::map<std::string, Result<std::string>> taken_;
};
PredictedUndo predictUndo(std::string_view root);
// The same on the store as read in snapshot: its manifests are not read
// again, and each journal is read once.
PredictedUndo predictUndo(std::string_view root, const StoreSnapshot& snapshot);

// The unfinished runs of the current backup store, each with how many of its
// templates still hold its rewrite (read only; a template that cannot be read
// counts as holding it, and so does, for a journal that cannot be read, a
// template that differs from its copy). PredictedUndo::unfinished holds the
// same, found by the prediction's own reading of the journals.
std::vector<UnfinishedRun> unfinishedRuns(std::string_view root);

// Whether the backup folder (of either store) is the trace of a run that did
// not finish: it holds a journal (or anything in its place) and no manifest
// that can be read.
bool isUnfinishedRun(std::string_view folder);

// The lines of the run in folder, read only: the journal's, or where it
// cannot be read (or was damaged) the lines rebuilt from the run's copies,
// each without its rewrite (patched empty), for the copies whose template
// now differs from them. Errors: listing the folder for the rebuild, or a
// copy that is there and cannot be read.
Result<std::vector<JournalLine>> runLines(std::string_view root, std::string_view folder);

// The error that ends Apply Fix or Restore while an unfinished run could not
// be undone (report.firstError is set): key undoPending, with that error and
// the advice that fits its cause (a file held by another program, one this
// user may not read, one that cannot be read at all: undoPending,
// undoPendingDenied, undoPendingUnreadable). acted: the report is of an undo
// that was carried out (not predicted), so the error names the templates it
// put back before it stopped; otherwise, and where it put none back, it says
// that nothing else was changed.
Error undoPendingError(const UndoReport& report, bool acted = false);

// The outcome of an operation (its report or its error) followed by a
// paragraph naming the templates that the undo left as they were, if there
// are any (undoLeftAlone).
Result<Message> withUndoNotes(Result<Message> outcome, const UndoReport& report);

}  // namespace fm::engine
