// fontmend apply and restore: an operation on the folder, run as the window
// runs it, with its report or its JSON document.
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/output.h"
#include "engine/operations.h"
#include "engine/selected_root.h"
#include "i18n/catalogue.h"
#include "platform/console.h"
#include "platform/env.h"

namespace fm::cli {

namespace {

std::string messageOf(const Result<std::string>& result) {
  return result ? result.value() : result.error().message();
}

Json applyJson(const Options& options, const Result<std::string>& result, const engine::ApplyRecord& record) {
  Json list = Json::array();
  std::int64_t handled = 0;
  for (const engine::FixedTemplate& t : record.templates) {
    handled += t.handled;
    list.push_back(Json{{"name", t.name},
                        {"original", t.original},
                        {"patched", t.patched},
                        {"handled", t.handled},
                        {"put_back", t.putBack}});
  }
  return Json{{"folder", options.folder},
              {"outcome", outcomeKey(record.outcome)},
              {"message", messageOf(result)},
              {"core_fingerprint", orNull(record.coreFingerprint)},
              {"backup_folder", shownPath(record.backupFolder)},
              {"templates", list},
              {"total_handled", handled}};
}

Json restoreJson(const Options& options, const Result<std::string>& result,
                 const engine::RestoreRecord& record) {
  Json list = Json::array();
  for (const engine::RestoredTemplate& t : record.templates) {
    list.push_back(Json{{"name", t.name}, {"restored", t.restored}});
  }
  Json passed = Json::array();
  for (const std::string& folder : record.passedThrough) passed.push_back(nativePathText(folder));
  return Json{{"folder", options.folder},
              {"outcome", outcomeKey(record.outcome)},
              {"message", messageOf(result)},
              {"core_fingerprint", orNull(record.coreFingerprint)},
              {"backup_folder", shownPath(record.backupFolder)},
              {"passed_through", passed},
              {"templates", list}};
}

// Runs an operation on the folder with the progress line, then writes its
// report or error, or with --json one document with what the run did.
template <class Record, class ToJson>
int runOperation(const Options& options, Result<std::string> (*operation)(const engine::Progress&, Record&),
                 ToJson toJson) {
  engine::setSelectedRoot(options.folder);
  Record record;
  // Waiting for another run's lock says so once, like the progress line
  // only on a terminal.
  if (isTerminal(Stream::kErr))
    engine::setLockWaitNotice([] { err(std::string(i18n::tr("lockWait")) + "\n"); });
  ProgressLine progress;
  const Result<std::string> result = operation(progress.callback(), record);
  progress.clear();
  if (options.json) {
    outJson(toJson(options, result, record));
    return result ? 0 : 1;
  }
  return report(result);
}

}  // namespace

int runApply(const Options& options) {
  return runOperation<engine::ApplyRecord>(options, engine::applyFontmend, applyJson);
}

int runRestore(const Options& options) {
  return runOperation<engine::RestoreRecord>(options, engine::restoreFontmend, restoreJson);
}

}  // namespace fm::cli
