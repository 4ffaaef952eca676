// fontmend backups: every backup folder, judged as Restore judges it.
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/output.h"
#include "engine/backup_list.h"
#include "engine/checks.h"
#include "engine/folder_guard.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/env.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/virtualization.h"

namespace fm::cli {

int runBackups(const Options& options) {
  const std::string& root = options.folder;
  if (Status valid = engine::validateRoot(root); !valid) return fail(options, valid.error());
  const bool busy = engine::operationRunning(root);
  Result<std::string> fingerprint = engine::coreFingerprint(root);
  if (!fingerprint) return fail(options, fingerprint.error());

  Json list = Json::array();
  std::string lines;
  for (const engine::JudgedBackup& line : engine::judgeBackupFolders(root, fingerprint.value(), busy)) {
    const std::string word(engine::verdictName(line.verdict.kind));
    const std::string detail = backupDetail(line, i18n::currentLang());
    const std::string shown = nativePathText(line.folder);
    list.push_back(
        Json{{"path", shown},
             {"verdict", word},
             {"detail", backupDetail(line, "en")},
             {"restore_uses", line.restoreUses},
             {"restore_passes_through", line.passedThrough},
             {"copies_verified", line.verdict.unverified.empty()},
             {"still_rewritten", line.stillRewritten >= 0 ? Json(line.stillRewritten) : Json(nullptr)}});
    lines += shown + "  " + word + (detail.empty() ? "" : ": " + detail) +
             (line.restoreUses ? "  " + text("cli_restoreUses") : "") +
             (line.passedThrough ? "  " + text("cli_restorePassesThrough") : "") + "\n";
  }
  if (options.json) {
    outJson(Json{{"folder", root},
                 {"core_fingerprint", fingerprint.value()},
                 {"backups", list},
                 {"writes_redirected", fileVirtualizationOn()},
                 {"operation_running", busy}});
  } else {
    if (busy) out(text("cli_operationRunning") + "\n");
    out(lines.empty() ? text("cli_noBackups") + "\n" : lines);
    out(virtNoteLine());
  }
  return 0;
}

}  // namespace fm::cli
