#include "engine/operations/apply_preflight.h"

#include <algorithm>
#include <map>

#include "engine/install/checks.h"
#include "engine/rewrite/template_swap.h"
#include "engine/work/parallel.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/virtualization.h"

namespace fm::engine {

ApplyPreflight preflightApply(std::string_view root, const Progress& progress, bool readAll) {
  ApplyPreflight pre;
  // With file virtualization on, every write would land in the VirtualStore
  // and read back from there as if it had worked.
  pre.running = checkLisRunning();
  if (fileVirtualizationOn()) {
    pre.refusal = Error(Kind::virtOn);
  } else if (pre.running.state == RunningCheck::State::kYes) {
    pre.refusal = Error(Kind::runningFix);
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
    if (!pre.refusal) pre.refusal = Error(Kind::noTemplate);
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
  // The swap writes NAME.halvoran_tmp beside each template: a name the file
  // system takes only without that ending cannot be swapped. A limit that
  // cannot be learnt is left for the swap to meet.
  const Result<std::size_t> longest = maxNameLength(templateFolder(root));
  for (std::size_t i = 0; i < pre.templates.size(); ++i) {
    Result<ReferenceTally>& tally = *tallies[i];
    const std::string name = baseName(pre.templates[i]);
    if (tally) {
      pre.references += tally.value().references;
      pre.toReplace += tally.value().references - tally.value().leftAlone;
      pre.utf16 += tally.value().utf16;
    }
    // The first one in order that cannot be read or swapped ends the run.
    if (!pre.refusal && !tally) {
      pre.refusal = Error(Kind::readFail, {name, tally.error()});
    } else if (!pre.refusal && longest &&
               nameLength(baseName(tempPathOf(pre.templates[i]))) > longest.value()) {
      const std::size_t room = longest.value() - std::min(longest.value(), nameLength(".halvoran_tmp"));
      pre.refusal = Error(Kind::nameTooLong, {name, static_cast<long long>(room)});
    }
    pre.tallies.push_back(std::move(tally));
  }
  return pre;
}

}  // namespace fm::engine
