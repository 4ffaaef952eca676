#pragma once
// The two user operations on the PC LIS main folder in selectedRoot: Apply
// Fix and Restore. Each gives its outcome (success) or an error, as a message
// that the front ends say in their language. Only one operation works on a
// folder at a time, also across two running copies of the tool: a second one
// waits for the first.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/install/checks.h"
#include "engine/operations/restore_plan.h"
#include "platform/result.h"

namespace fm::engine {

// Told before each template is handled: its place (1-based), the number of
// templates and its file name.
using Progress = std::function<void(std::size_t index, std::size_t count, std::string_view name)>;

// What a run did, for a front end that reports more than the outcome (the
// command line's JSON). Filled in as the run goes: after a failure it holds
// what was done up to it. Paths are path texts as the engine uses them.
struct FixedTemplate {
  std::string name;          // file name
  std::string original;      // digest of the template before the run
  std::string patched;       // digest of the rewrite put in its place
  std::int64_t handled = 0;  // references the rewrite handled
  // The run failed after the swap, and the original was put back before it
  // reported.
  bool putBack = false;
};

struct ApplyRecord {
  // The stable code of the outcome (codeOf): noNeed or fixDone, else the
  // failure's ("error" for an error of the system).
  std::string outcome;
  std::string coreFingerprint;  // empty until computed
  std::string backupFolder;     // the backup folder made; empty until made
  // Rewritten and swapped in, in order; after a failure also those that the
  // run then put back (putBack).
  std::vector<FixedTemplate> templates;
  // After a failure: the template (or "manifest.json") the run failed at;
  // empty where it failed before it reached one.
  std::string failedAt;
  // The running check, once made: where it could not tell, the run went on.
  RunningCheck running;
};

struct RestoredTemplate {
  std::string name;       // file name, a key of the backup's manifest
  bool restored = false;  // the backup copy was put in place
};

struct RestoreRecord {
  // The stable code of the outcome (codeOf): restoreDone, else the
  // failure's ("error" for an error of the system).
  std::string outcome;
  std::string coreFingerprint;  // empty until computed
  std::string backupFolder;     // the backup folder whose copies were used; empty until found
  // The newer backup folders Restore went through to reach it, newest
  // first: backups of later Apply Fix runs, whose copies are the rewrites of
  // the runs before them.
  std::vector<std::string> passedThrough;
  std::vector<RestoredTemplate> templates;  // every template of its manifest
  // The backup files rebuilt from their recovery data before the copies
  // went back, each as backup folder name and file name.
  std::vector<std::string> mended;
  // Where Restore refused (restoreMismatch, restoreNotBack, undoPending):
  // why (its stable word: refusalCode), and the reason naming the template,
  // copy or backup concerned (refusalReason); else kNone and empty.
  RestoreRefusal refusal = RestoreRefusal::kNone;
  Message reason;
  // The running check, once made: where it could not tell, the run went on.
  RunningCheck running;
};

// Checks the folder, refuses while PC LIS is running, repairs interrupted
// swaps, scans the templates, and if they hold Calibri references backs
// every template up into a new backup folder and swaps in its rewritten
// copy; writes manifest.json last. Gives noNeed (or the noNeed kind that
// names the references left alone, or the runs undone) or fixDone.
Result<Message> applyFontmend(const Progress& progress = nullptr);
// The same, and what the run did goes into record (its earlier content
// dropped).
Result<Message> applyFontmend(const Progress& progress, ApplyRecord& record);

// How an Apply Fix is asked for. onlyIfNeeded: when the rewrite would
// replace no reference (none at all, or only references in other letter
// cases that it leaves alone), write nothing and make no backup, and give
// noNeedLeftAlone (outcome noNeed) where references are left alone;
// without it, such templates are rewritten again, as the window does.
struct ApplyOptions {
  bool onlyIfNeeded = false;
};
Result<Message> applyFontmend(const Progress& progress, ApplyRecord& record, const ApplyOptions& options);

// Checks the folder, refuses while PC LIS is running, repairs interrupted
// swaps, finds the newest backup made for the same core files whose
// rewritten templates are all still in place, and copies back the templates
// as they were before the Apply Fix runs it stands for: after several runs
// in a row, those of the oldest backup of the chain (judgeBackup).
// Gives restoreDone, which names the backup folder as a path of the system
// (Windows: as it is; Linux: with slashes).
Result<Message> restoreFontmend(const Progress& progress = nullptr);
// The same, and what the run did goes into record (its earlier content
// dropped).
Result<Message> restoreFontmend(const Progress& progress, RestoreRecord& record);

// Whether every template the run had rewritten is back as it was (a run
// that rewrote none is back too); names the others in notBack.
bool rolledBack(const ApplyRecord& record, std::vector<std::string>& notBack);

// Told once when Apply Fix or Restore finds another run (of this or another
// copy of the tool, on this PC or another) working on the same folder and
// starts waiting for it to end; none by default. May be told on the thread
// that runs the operation.
void setLockWaitNotice(std::function<void()> notice);

}  // namespace fm::engine
