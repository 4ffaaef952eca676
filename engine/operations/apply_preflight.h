#pragma once
// What Apply Fix will do on an installation before it writes anything,
// decided once from the folder as it stands: whether it refuses (and with
// which error), what the undo of runs that did not finish will do first, and
// the references of every template as the rewrite will then meet them.
// Apply Fix acts on it; fontmend scan shows it. Working it out changes
// nothing in the folder.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/backup/run_journal.h"
#include "engine/install/checks.h"
#include "engine/operations/operations.h"
#include "engine/rewrite/templates.h"
#include "platform/result.h"

namespace fm::engine {

struct ApplyPreflight {
  // The error Apply Fix ends with before it writes anything, in the order
  // it checks: virtOn (writes would be redirected), runningFix, undoPending
  // (a run that did not finish cannot be undone now), the core
  // fingerprint's error, noTemplate, readFail or nameTooLong (the first
  // template in order that cannot be read, or whose temporary file's name
  // the file system would not take). None when it goes on.
  std::optional<Error> refusal;
  // The running check, made first.
  RunningCheck running;
  std::string fingerprint;  // empty until computed
  PredictedUndo undo;
  std::vector<std::string> templates;  // templateFiles
  // Per template, as the rewrite will meet it: where the undo puts back a
  // template, its copy's; each read whole, so that one the rewrite could not
  // read is the readFail refusal here. Same order as templates; empty where
  // the preflight stopped before reading them.
  std::vector<Result<ReferenceTally>> tallies;
  std::int64_t references = 0;  // the sum of every readable template's
  std::int64_t toReplace = 0;   // references - the left-alone ones
  std::int64_t utf16 = 0;       // references in UTF-16 entries, which the rewrite does not rewrite

  // Apply Fix would rewrite the templates (and make a backup): it does not
  // refuse and finds references to handle.
  bool wouldRewrite() const { return !refusal && references > 0; }
};

// What the preflight reads of an installation, each fact once, in the order
// Apply Fix needs them. A fact is not read once an earlier one decides the
// refusal (unless every fact is asked for), and is then absent.
struct ApplyFacts {
  bool virtualization = false;  // fileVirtualizationOn: every write would be redirected
  RunningCheck running;
  std::optional<PredictedUndo> undo;  // what the undo of unfinished runs will do first
  std::optional<Result<std::string>> fingerprint;
  // templateFiles with the templates of swaps cut off between their two
  // renames, in order; and for each template the undo or a swap's repair
  // gives back, the file the rewrite will read it from.
  std::vector<std::string> templates;
  std::map<std::string, std::string> sources;
  // Per template (same order), read whole as the rewrite will meet it; empty
  // where not read.
  std::vector<Result<ReferenceTally>> tallies;
  // The longest name the template folder takes, where it can be learnt.
  std::optional<std::size_t> longestName;
};

// The preflight decided from facts alone: it reads nothing. The refusal is
// the first, in the order of ApplyPreflight::refusal, that the facts show.
ApplyPreflight judgeApply(const ApplyFacts& facts);

// The facts of the installation at root (validateRoot already passed).
// Templates are read on every thread; progress is told in template order.
ApplyFacts readApplyFacts(std::string_view root, const Progress& progress = nullptr, bool readAll = false);

// The preflight for the installation at root (validateRoot already passed):
// judgeApply of its facts.
// Templates are read on every thread; progress is told in template order.
// Never fails: every failure is the refusal it leads Apply Fix to. With
// readAll the templates are read also after a refusal (where they can be:
// not after a failed fingerprint or without templates), for a front end
// that shows them; the refusal is the same.
ApplyPreflight preflightApply(std::string_view root, const Progress& progress = nullptr,
                              bool readAll = false);

}  // namespace fm::engine
