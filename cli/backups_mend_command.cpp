// fontmend backups --mend: every backup of the current store checked against
// its recovery data and its damaged files rebuilt in place.
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/output.h"
#include "engine/install/checks.h"
#include "engine/operations/mend_backups.h"
#include "i18n/catalogue.h"
#include "platform/env.h"
#include "platform/text.h"

namespace fm::cli {

namespace {

// What became of one folder, as a stable word for scripts.
std::string_view outcomeWord(const engine::FolderMendReport& r) {
  // The error is tested first because it outranks whatever state was found: a folder found
  // mendable whose mending failed must not be reported as "mended".
  if (r.error) return "not_mended";
  switch (r.found) {
    case engine::RecoveryState::kNone:
      return "no_recovery_data";
    case engine::RecoveryState::kMendable:
      return "mended";
    case engine::RecoveryState::kLost:
      return "beyond_repair";
    default:
      // The remaining states differ by what was written: with no recovery file rewritten the
      // folder was left as it stood, otherwise its recovery data was put right.
      return r.recoveryFilesRewritten.empty() ? "intact" : "recovery_data_mended";
  }
}

// Tests the error and the states in the same order as outcomeWord, so the text and the JSON
// outcome agree on a folder. A change to one needs the same change in the other.
std::string lineOf(const engine::FolderMendReport& r) {
  const std::string shown = nativePathText(r.folder);
  std::string line;
  if (r.error) {
    line = i18n::fill(i18n::tr(i18n::Key::cli_mendFailed), {shown, i18n::say(*r.error)});
  } else if (r.found == engine::RecoveryState::kNone) {
    line = i18n::fill(i18n::tr(i18n::Key::cli_mendNone), {shown});
  } else if (r.found == engine::RecoveryState::kMendable) {
    line = i18n::fill(i18n::tr(i18n::Key::cli_mendMended), {shown, joinNames(r.mended)});
  } else if (r.found == engine::RecoveryState::kLost) {
    line = i18n::fill(i18n::tr(i18n::Key::cli_mendLost), {shown, joinNames(r.damaged), r.cause});
  } else {
    // Shared by "intact" and "recovery_data_mended"; the second line added below tells the two
    // apart.
    line = i18n::fill(i18n::tr(i18n::Key::cli_mendIntact), {shown});
  }
  // Stands outside the chain above, so rewritten recovery files are also named after an error or a
  // loss.
  if (!r.recoveryFilesRewritten.empty()) {
    line += "\n  " +
            i18n::fill(i18n::tr(i18n::Key::cli_mendRecoveryRewritten), {joinNames(r.recoveryFilesRewritten)});
  }
  return line + "\n";
}

}  // namespace

int runBackupsMend(const Options& options) {
  const std::string& root = options.folder;
  if (Status valid = engine::validateRoot(root); !valid) return fail(options, valid.error());
  Result<std::vector<engine::FolderMendReport>> mended = engine::mendBackups(root);
  if (!mended) return fail(options, mended.error());
  // Once set it stays set, so one bad folder among many decides the exit status. A folder without
  // recovery data does not set it: a store with one mended folder and one of state kNone gives 0.
  bool damagedLeft = false;
  Json list = Json::array();
  std::string lines;
  for (const engine::FolderMendReport& r : mended.value()) {
    damagedLeft = damagedLeft || r.error || r.found == engine::RecoveryState::kLost;
    // The error field has two sources, the folder's own error first and then the cause. An entry
    // can therefore carry a text here although r.error is empty, as with a "beyond_repair" folder
    // that has a cause.
    list.push_back(Json{{"path", nativePathText(r.folder)},
                        {"outcome", outcomeWord(r)},
                        {"damaged", r.damaged},
                        {"mended", r.mended},
                        {"recovery_files_rewritten", r.recoveryFilesRewritten},
                        {"error", r.error           ? Json(i18n::say(*r.error))
                                  : r.cause.empty() ? Json(nullptr)
                                                    : Json(i18n::say(r.cause))}});
    lines += lineOf(r);
  }
  if (options.json) {
    outJson(Json{{"folder", root}, {"backups", list}, {"damaged_left", damagedLeft}});
  } else {
    out(lines.empty() ? text(i18n::Key::cli_noBackups) + "\n" : lines);
  }
  // Status 1 here follows a complete report, unlike the 1 from fail above, which comes without any
  // list of folders.
  return damagedLeft ? 1 : 0;
}

}  // namespace fm::cli
