#include "engine/operations/apply_preflight.h"

#include <algorithm>
#include <map>

#include "engine/install/checks.h"
#include "engine/rewrite/template_swap.h"
#include "engine/work/parallel.h"
#include "i18n/catalogue.h"
#include "platform/path.h"
#include "platform/virtualization.h"

namespace fm::engine {

ApplyPreflight preflightApply(std::string_view root, const Progress& progress, bool readAll) {
  ApplyPreflight pre;
  // With file virtualization on, every write would land in the VirtualStore
  // and read back from there as if it had worked.
  pre.running = checkLisRunning();
  if (fileVirtualizationOn()) {
    pre.refusal = i18n::keyedError("virtOn");
  } else if (pre.running.state == RunningCheck::State::kYes) {
    pre.refusal = i18n::keyedError("runningFix");
  }
  if (pre.refusal && !readAll) return pre;
  // A run that did not finish is undone first, so that this run's backup
  // holds the originals and not that run's rewrites. While it cannot be, the
  // run changes nothing else.
  pre.undo = predictUndo(root);
  if (pre.undo.report.firstError && !pre.refusal) pre.refusal = undoPendingError(pre.undo.report);
  if (pre.refusal && !readAll) return pre;
  Result<std::string> fingerprint = coreFingerprint(root);
  if (!fingerprint) {
    if (!pre.refusal) pre.refusal = fingerprint.error();
    return pre;
  }
  pre.fingerprint = fingerprint.value();
  pre.templates = templateFiles(root);
  // A swap cut off between its two renames is repaired first: the template
  // is back under its name, read from its set-aside file until then.
  std::map<std::string, std::string> sources = pre.undo.sources;
  for (const InterruptedSwap& swap : interruptedSwaps(root)) {
    pre.templates.push_back(swap.path);
    sources.emplace(swap.path, swap.setAside);
  }
  std::sort(pre.templates.begin(), pre.templates.end());
  if (pre.templates.empty()) {
    if (!pre.refusal) pre.refusal = i18n::keyedError("noTemplate");
    return pre;
  }
  if (pre.refusal && !readAll) return pre;

  // Every template is read before anything is written, as the undo will
  // leave it: a template it puts back is read from its copy.
  MemoryBudget budget;
  std::vector<std::optional<Result<ReferenceTally>>> tallies(pre.templates.size());
  OrderedWork work;
  work.prepare = [&](std::size_t i) {
    const auto source = sources.find(pre.templates[i]);
    tallies[i] = tallyProblemFonts(source != sources.end() ? source->second : pre.templates[i], &budget);
    return true;
  };
  if (progress) {
    work.announce = [&](std::size_t i) { progress(i + 1, pre.templates.size(), baseName(pre.templates[i])); };
  }
  work.finish = [](std::size_t, std::size_t end) { return end; };
  runInOrder(pre.templates.size(), work);
  for (std::size_t i = 0; i < pre.templates.size(); ++i) {
    Result<ReferenceTally>& tally = *tallies[i];
    if (tally) {
      pre.references += tally.value().references;
      pre.toReplace += tally.value().references - tally.value().leftAlone;
    } else if (!pre.refusal) {
      // The first one in order that cannot be read ends the run.
      pre.refusal = i18n::keyedError("readFail", {baseName(pre.templates[i]), tally.error()});
    }
    pre.tallies.push_back(std::move(tally));
  }
  return pre;
}

}  // namespace fm::engine
