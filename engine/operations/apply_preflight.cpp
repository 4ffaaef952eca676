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

ApplyPreflight judgeApply(const ApplyFacts& facts) {
  ApplyPreflight pre;
  pre.running = facts.running;
  // With file virtualization on, every write would land in the VirtualStore
  // and read back from there as if it had worked.
  if (facts.virtualization) {
    pre.refusal = Error(Kind::virtOn);
  } else if (facts.running.state == RunningCheck::State::kYes) {
    pre.refusal = Error(Kind::runningFix);
  }
  // A run that did not finish is undone first, so that this run's backup
  // holds the originals and not that run's rewrites. While it cannot be, the
  // run changes nothing else.
  if (!facts.undo) return pre;
  pre.undo = *facts.undo;
  if (pre.undo.report.firstError && !pre.refusal) pre.refusal = undoPendingError(pre.undo.report);
  if (!facts.fingerprint) return pre;
  if (!*facts.fingerprint) {
    if (!pre.refusal) pre.refusal = facts.fingerprint->error();
    return pre;
  }
  pre.fingerprint = facts.fingerprint->value();
  pre.templates = facts.templates;
  if (pre.templates.empty()) {
    if (!pre.refusal) pre.refusal = Error(Kind::noTemplate);
    return pre;
  }
  // The swap writes NAME.halvoran_tmp beside each template: a name the file
  // system takes only without that ending cannot be swapped. A limit that
  // cannot be learnt is left for the swap to meet.
  for (std::size_t i = 0; i < facts.tallies.size() && i < pre.templates.size(); ++i) {
    const Result<ReferenceTally>& tally = facts.tallies[i];
    const std::string name = baseName(pre.templates[i]);
    if (tally) {
      pre.references += tally.value().references;
      pre.toReplace += tally.value().references - tally.value().leftAlone;
      pre.utf16 += tally.value().utf16;
    }
    // The first one in order that cannot be read or swapped ends the run.
    if (!pre.refusal && !tally) {
      pre.refusal = Error(Kind::readFail, {name, tally.error()});
    } else if (!pre.refusal && facts.longestName &&
               nameLength(baseName(tempPathOf(pre.templates[i]))) > *facts.longestName) {
      const std::size_t room = *facts.longestName - std::min(*facts.longestName, nameLength(".halvoran_tmp"));
      pre.refusal = Error(Kind::nameTooLong, {name, static_cast<long long>(room)});
    }
    pre.tallies.push_back(tally);
  }
  return pre;
}

ApplyFacts readApplyFacts(std::string_view root, const Progress& progress, bool readAll) {
  ApplyFacts facts;
  // Whether the facts read so far already end the run before anything is
  // written: the judgement itself decides where reading stops.
  const auto decided = [&] { return !readAll && judgeApply(facts).refusal.has_value(); };
  facts.running = checkLisRunning();
  facts.virtualization = fileVirtualizationOn();
  if (decided()) return facts;
  facts.undo = predictUndo(root);
  if (decided()) return facts;
  facts.fingerprint = coreFingerprint(root);
  if (!*facts.fingerprint) return facts;
  facts.templates = templateFiles(root);
  // A swap cut off between its two renames is repaired first: the template
  // is back under its name, read from its set-aside file until then.
  facts.sources = facts.undo->sources;
  for (const InterruptedSwap& swap : interruptedSwaps(root)) {
    facts.templates.push_back(swap.path);
    facts.sources.emplace(swap.path, swap.setAside);
  }
  std::sort(facts.templates.begin(), facts.templates.end());
  if (facts.templates.empty() || decided()) return facts;

  // Every template is read before anything is written, as the undo will
  // leave it: a template it puts back is read from its copy.
  MemoryBudget budget;
  std::vector<std::optional<Result<ReferenceTally>>> tallies(facts.templates.size());
  OrderedWork work;
  work.prepare = [&](std::size_t i) {
    const auto source = facts.sources.find(facts.templates[i]);
    tallies[i] =
        tallyProblemFonts(source != facts.sources.end() ? source->second : facts.templates[i], &budget);
    return true;
  };
  if (progress) {
    work.announce = [&](std::size_t i) {
      progress(i + 1, facts.templates.size(), baseName(facts.templates[i]));
    };
  }
  work.finish = [](std::size_t, std::size_t end) { return end; };
  runInOrder(facts.templates.size(), work);
  for (std::optional<Result<ReferenceTally>>& tally : tallies) facts.tallies.push_back(std::move(*tally));
  if (const Result<std::size_t> longest = maxNameLength(templateFolder(root)))
    facts.longestName = longest.value();
  return facts;
}

ApplyPreflight preflightApply(std::string_view root, const Progress& progress, bool readAll) {
  return judgeApply(readApplyFacts(root, progress, readAll));
}

}  // namespace fm::engine
