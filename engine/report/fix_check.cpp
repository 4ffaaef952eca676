#include "engine/report/fix_check.h"

#include <optional>

#include "engine/install/checks.h"
#include "engine/operations/folder_guard.h"
#include "engine/operations/restore_plan.h"
#include "engine/report/change_record.h"
#include "engine/rewrite/templates.h"
#include "engine/work/parallel.h"
#include "i18n/catalogue.h"
#include "platform/env.h"
#include "platform/path.h"
#include "platform/text.h"

namespace fm::engine {

FixCheck checkFix(std::string_view root) {
  FixCheck check;
  const auto found = [&](FixFinding finding, std::string name = {}, std::string detail = {},
                         std::int64_t count = 0) {
    check.findings.push_back({finding, std::move(name), std::move(detail), count});
  };
  if (Status valid = validateRoot(root); !valid) {
    found(FixFinding::kNotLisFolder, {}, i18n::say(valid.error()));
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
      found(FixFinding::kTemplateUnreadable, baseName(templates[i]), i18n::say(tally.error()));
      continue;
    }
    ++check.templates;
    const std::int64_t toReplace = tally.value().references - tally.value().leftAlone;
    check.toReplace += toReplace;
    if (toReplace > 0) found(FixFinding::kReferencesToReplace, baseName(templates[i]), {}, toReplace);
    if (tally.value().utf16 > 0) {
      found(FixFinding::kUtf16References, baseName(templates[i]), joinNames(tally.value().utf16Entries),
            tally.value().utf16);
    }
  }

  // The run in force: where Restore would start. Its rewritten templates
  // must be the exact rewrites of its copies.
  Result<RestorePlan> plan = planRestore(root, busy);
  if (!plan) {
    found(FixFinding::kCoreUnreadable, {}, i18n::say(plan.error()));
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
      found(FixFinding::kNotProven, baseName(backup.folder), i18n::say(record.error()));
      break;
    }
    for (const RecordedTemplate& t : record.value().templates) {
      if (t.state != TemplateState::kRewritten) continue;
      if (t.proven.value_or(false)) {
        ++check.proven;
      } else {
        found(FixFinding::kNotProven, t.name, t.firstDifference.value_or(""));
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

std::string findingText(const FixFact& fact, std::string_view lang) {
  const auto text = [&](i18n::Key key) { return i18n::tr(key, lang); };
  switch (fact.finding) {
    case FixFinding::kNotLisFolder:
      return i18n::fill(text("verify_notLis"), {fact.detail});
    case FixFinding::kNoTemplate:
      return std::string(text("verify_noTemplate"));
    case FixFinding::kTemplateUnreadable:
      return i18n::fill(text("verify_unreadable"), {fact.name, fact.detail});
    case FixFinding::kReferencesToReplace:
      return i18n::fill(text("verify_references"), {fact.name, static_cast<long long>(fact.count)});
    case FixFinding::kUtf16References:
      return i18n::fill(text("verify_utf16"), {fact.name, static_cast<long long>(fact.count), fact.detail});
    case FixFinding::kNotProven:
      return i18n::fill(text("verify_notProven"), {fact.name, fact.detail});
    case FixFinding::kUnfinishedRun:
      return i18n::fill(text("verify_unfinished"), {nativePathText(fact.name)});
    case FixFinding::kCoreUnreadable:
      return i18n::fill(text("verify_core"), {fact.detail});
    case FixFinding::kOperationRunning:
      return std::string(text("verify_running"));
  }
  return "";
}

}  // namespace fm::engine
