// fontmend backups: every backup folder, judged as Restore judges it, and
// what Restore would do now (the restore plan).
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/output.h"
#include "engine/install/checks.h"
#include "engine/operations/folder_guard.h"
#include "engine/operations/restore_plan.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/env.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/virtualization.h"

namespace fm::cli {

// With --mend this hands over at once to runBackupsMend. Otherwise it reports without mending: the
// exit status is 1 where the folder is not valid or the plan cannot be made, and 0 for a finished
// report, even one that says Restore would refuse or that there is no backup.
int runBackups(const Options& options) {
  if (options.mend) return runBackupsMend(options);
  const std::string& root = options.folder;
  if (Status valid = engine::validateRoot(root); !valid) return fail(options, valid.error());
  // Asked once and used twice: the plan is made with this answer and the report tells the same
  // one. A second call further down could answer differently and contradict the plan.
  const bool busy = engine::operationRunning(root);
  Result<engine::RestorePlan> planned = engine::planRestore(root, busy);
  if (!planned) return fail(options, planned.error());
  const engine::RestorePlan& plan = planned.value();

  // One pass fills the JSON array and the text lines together, so both list the backups in the
  // plan's order.
  Json list = Json::array();
  std::string lines;
  for (const engine::JudgedBackup& line : plan.backups) {
    const std::string detail = backupDetail(line, i18n::currentLang());
    const std::string recovery = recoveryText(line, i18n::currentLang());
    const std::string shown = nativePathText(line.folder);
    // The verdict and recovery names are taken without a language, while detail is text in the
    // current one. A negative stillRewritten means there is no count: -1 becomes null, whereas 0
    // stays the number 0.
    list.push_back(
        Json{{"path", shown},
             {"verdict", engine::verdictName(line.verdict.kind)},
             {"detail", detail},
             {"restore_uses", line.restoreUses},
             {"restore_passes_through", line.passedThrough},
             {"copies_verified", line.verdict.unverified.empty()},
             {"recovery", engine::recoveryStateName(line.recovery)},
             {"damaged", line.damaged},
             {"still_rewritten", line.stillRewritten >= 0 ? Json(line.stillRewritten) : Json(nullptr)}});
    // Each optional part brings its own separator, so an absent one leaves no stray blanks or
    // colon: a backup with neither detail nor notes gives just "PATH  VERDICT".
    lines += shown + "  " + verdictText(line.verdict.kind, i18n::currentLang()) +
             (detail.empty() ? "" : ": " + detail) +
             (line.restoreUses ? "  " + text(i18n::Key::cli_restoreUses) : "") +
             (line.passedThrough ? "  " + text(i18n::Key::cli_restorePassesThrough) : "") +
             (recovery.empty() ? "" : "  " + recovery) + "\n";
  }
  if (options.json) {
    Json passed = Json::array();
    for (const std::string& folder : plan.passedThrough) passed.push_back(nativePathText(folder));
    outJson(Json{{"folder", root},
                 {"core_fingerprint", plan.fingerprint},
                 {"backups", list},
                 {"restore", Json{{"uses", shownPath(plan.uses)},
                                  {"passes_through", passed},
                                  {"reason", orNull(std::string(engine::refusalCode(plan.refusal)))},
                                  {"reason_text", orNull(i18n::say(engine::refusalReason(plan)))}}},
                 {"writes_redirected", fileVirtualizationOn()},
                 {"operation_running", busy}});
  } else {
    if (busy) out(text(i18n::Key::cli_operationRunning) + "\n");
    // Every backup adds at least its line end, so empty lines means that the plan holds no backup.
    out(lines.empty() ? text(i18n::Key::cli_noBackups) + "\n" : lines);
    if (plan.refuses()) {
      out(i18n::fill(i18n::tr(i18n::Key::cli_restoreRefuses), {i18n::say(engine::refusalReason(plan))}) +
          "\n");
    }
    out(virtNoteLine());
  }
  return 0;
}

}  // namespace fm::cli
