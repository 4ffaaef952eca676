#include "engine/report/fix_check.h"

#include <optional>

#include "engine/install/checks.h"
#include "engine/operations/folder_guard.h"
#include "engine/operations/restore_plan.h"
#include "engine/report/change_record.h"
#include "engine/rewrite/templates.h"
#include "engine/work/parallel.h"
#include "platform/env.h"
#include "platform/path.h"
#include "platform/text.h"

namespace fm::engine {

FixCheck checkFix(std::string_view root) {
  FixCheck check;
  const auto found = [&](FixFinding finding, std::string name = {}, Message why = {},
                         std::string entries = {}, std::int64_t count = 0) {
    check.findings.push_back({finding, std::move(name), std::move(why), std::move(entries), count});
  };
  if (Status valid = validateRoot(root); !valid) {
    found(FixFinding::kNotLisFolder, {}, valid.error());
    return check;
  }
  // A run at work fills a folder that has no manifest yet: it is running,
  // not a run that did not finish.
  const bool busy = operationRunning(root);
  if (busy) found(FixFinding::kOperationRunning);
  const std::vector<std::string> templates = templateFiles(root);
  if (templates.empty()) found(FixFinding::kNoTemplate);
  MemoryBudget budget;
  std::vector<std::optional<Result<ReferenceTally>>> tallies(templates.size());
  forEachIndex(templates.size(),
               [&](std::size_t i) { tallies[i] = tallyProblemFonts(templates[i], &budget); });
  for (std::size_t i = 0; i < templates.size(); ++i) {
    const Result<ReferenceTally>& tally = *tallies[i];
    if (!tally) {
      found(FixFinding::kTemplateUnreadable, baseName(templates[i]), tally.error());
      continue;
    }
    ++check.templates;
    const std::int64_t toReplace = tally.value().references - tally.value().leftAlone;
    check.toReplace += toReplace;
    if (toReplace > 0) found(FixFinding::kReferencesToReplace, baseName(templates[i]), {}, {}, toReplace);
    if (tally.value().utf16 > 0) {
      found(FixFinding::kUtf16References, baseName(templates[i]), {}, joinNames(tally.value().utf16Entries),
            tally.value().utf16);
    }
  }

  // The run in force: where Restore would start. Its rewritten templates
  // must be the exact rewrites of its copies.
  Result<RestorePlan> plan = planRestore(root, busy);
  if (!plan) {
    found(FixFinding::kCoreUnreadable, {}, plan.error());
    return check;
  }
  for (const JudgedBackup& backup : plan.value().backups) {
    if (backup.verdict.kind == VerdictKind::kUnfinished) found(FixFinding::kUnfinishedRun, backup.folder);
  }
  for (const JudgedBackup& backup : plan.value().backups) {
    if (backup.verdict.kind != VerdictKind::kUsable) continue;
    check.inForce = backup.folder;
    // The record of the change in force, from the same plan: each template
    // proven against the copy of the newest run that rewrote it, and each
    // such copy through the older runs.
    Result<ChangeRecord> record = gatherChangeRecord(root, std::nullopt, plan.value(), busy);
    if (!record) {
      found(FixFinding::kNotProven, baseName(backup.folder), record.error());
      break;
    }
    for (const RecordedTemplate& t : record.value().templates) {
      if (t.state != TemplateState::kRewritten) continue;
      if (t.proven.value_or(false)) {
        ++check.proven;
      } else {
        found(FixFinding::kNotProven, t.name, t.firstDifference.value_or(Message()));
      }
    }
    break;
  }
  return check;
}

std::string_view findingCode(FixFinding finding) {
  switch (finding) {
    case FixFinding::kNotLisFolder:
      return "not_lis_folder";
    case FixFinding::kNoTemplate:
      return "no_template";
    case FixFinding::kTemplateUnreadable:
      return "template_unreadable";
    case FixFinding::kReferencesToReplace:
      return "references_to_replace";
    case FixFinding::kUtf16References:
      return "utf16_references";
    case FixFinding::kNotProven:
      return "not_proven";
    case FixFinding::kUnfinishedRun:
      return "unfinished_run";
    case FixFinding::kCoreUnreadable:
      return "core_unreadable";
    case FixFinding::kOperationRunning:
      return "operation_running";
  }
  return "";
}

}  // namespace fm::engine
