// fontmend apply and restore: an operation on the folder, run as the window
// runs it, with its report or its JSON document.
#include <nlohmann/json.hpp>

#include <functional>

#include "cli/commands.h"
#include "cli/output.h"
#include "engine/operations/operations.h"
#include "engine/operations/selected_root.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/text.h"
#include "words/outcome_text.h"

namespace fm::cli {

namespace {

// Success and failure both fill the document's "message", so a reader finds the text in one place
// and looks at the other fields for how the run ended.
std::string messageOf(const Result<Message>& result) {
  return result ? i18n::say(result.value()) : i18n::say(result.error());
}

Json runningReason(const engine::RunningCheck& check) {
  return orNull(words::runningCheckText(check, i18n::currentLang()));
}

// The record is read whether the run succeeded or not, so the templates handled before a failure
// are listed too. The error fields are added on failure alone; a reader must not expect their keys
// after a success.
Json applyJson(const Options& options, const Result<Message>& result, const engine::ApplyRecord& record) {
  Json list = Json::array();
  std::int64_t handled = 0;
  for (const engine::FixedTemplate& t : record.templates) {
    // A template that was put back stays in the list but does not count towards the total: with 5
    // handled in one template and 3 in another that was put back, total_handled is 5.
    if (!t.putBack) handled += t.handled;
    list.push_back(Json{{"name", t.name},
                        {"original", t.original},
                        {"patched", t.patched},
                        {"handled", t.handled},
                        {"put_back", t.putBack}});
  }
  Json document{{"folder", options.folder},
                {"outcome", record.outcome},
                {"message", messageOf(result)},
                {"core_fingerprint", orNull(record.coreFingerprint)},
                {"backup_folder", shownPath(record.backupFolder)},
                {"templates", list},
                {"total_handled", handled},
                {"lis_running", runningJson(record.running)},
                {"lis_running_reason", runningReason(record.running)}};
  if (!result) {
    std::vector<std::string> notBack;
    document["error_code"] = errorCode(result.error());
    document["failed_at"] = orNull(record.failedAt);
    // This call also fills notBack, so it has to come before the line that stores the list; the
    // other way round not_back would be empty.
    document["rolled_back"] = engine::rolledBack(record, notBack);
    document["not_back"] = notBack;
    document["what_became"] = words::applyFailureText(record, i18n::currentLang());
  }
  return document;
}

Json restoreJson(const Options& options, const Result<Message>& result, const engine::RestoreRecord& record) {
  Json list = Json::array();
  for (const engine::RestoredTemplate& t : record.templates) {
    list.push_back(Json{{"name", t.name}, {"restored", t.restored}});
  }
  Json passed = Json::array();
  for (const std::string& folder : record.passedThrough) passed.push_back(nativePathText(folder));
  Json document{{"folder", options.folder},
                {"outcome", record.outcome},
                {"message", messageOf(result)},
                {"core_fingerprint", orNull(record.coreFingerprint)},
                {"backup_folder", shownPath(record.backupFolder)},
                {"passed_through", passed},
                {"templates", list},
                {"lis_running", runningJson(record.running)},
                {"lis_running_reason", runningReason(record.running)},
                {"mended", record.mended}};
  // Both reasons can be null although the run failed: they are filled from the record's refusal
  // and reason, which are separate from the error itself.
  if (!result) {
    document["error_code"] = errorCode(result.error());
    document["reason"] = orNull(std::string(engine::refusalCode(record.refusal)));
    document["reason_text"] = orNull(i18n::say(record.reason));
  }
  return document;
}

// The lines the command line adds after an operation's own text.
std::string afterFailure(const engine::ApplyRecord& record) {
  return words::applyFailureText(record, i18n::currentLang());
}
// Overloads on the record type let the one runOperation template serve both commands; a further
// operation needs its own afterFailure and afterSuccess.
std::string afterFailure(const engine::RestoreRecord& record) {
  return words::restoreReasonText(record, i18n::currentLang());
}
// An empty backupFolder adds nothing, so a success without a backup does not name a blank path.
std::string afterSuccess(const engine::ApplyRecord& record) {
  return record.backupFolder.empty()
             ? ""
             : i18n::fill(i18n::tr(i18n::Key::cli_backupFolder), {nativePathText(record.backupFolder)}) +
                   "\n";
}
// Restore has no line to add, but the template calls this for either record type, so the overload
// must exist.
std::string afterSuccess(const engine::RestoreRecord&) { return ""; }

// Runs an operation on the folder with the progress line, then writes its
// report or error, or with --json one document with what the run did.
template <class Record, class ToJson>
int runOperation(const Options& options,
                 const std::function<Result<Message>(const engine::Progress&, Record&)>& operation,
                 ToJson toJson) {
  // The operation is called with the progress and the record but not the folder, so the root has
  // to be set before it runs.
  engine::setSelectedRoot(options.folder);
  // Kept here and filled by reference, so that it still tells how far the run came when the result
  // holds just an error.
  Record record;
  // Waiting for another run's lock says so once, like the progress line
  // only on a terminal.
  if (isTerminal(Stream::kErr))
    engine::setLockWaitNotice([] { err(std::string(i18n::tr(i18n::Key::lockWait)) + "\n"); });
  // The callback points back at this object, which therefore has to outlive the operation. Its
  // destructor also wipes the line if the operation throws.
  ProgressLine progress;
  const Result<Message> result = operation(progress.callback(), record);
  // Wiped before anything else is written; otherwise the first message on the terminal would run
  // into the last progress text.
  progress.clear();
  // A failed run writes its document to standard output as well, with status 1. It does not go
  // through fail, whose shorter document has no room for the record.
  if (options.json) {
    outJson(toJson(options, result, record));
    return result ? 0 : 1;
  }
  // Where it could not tell whether PC LIS runs, the run went on: said
  // first, as it came first.
  if (const std::string goOn = words::runningGoOnText(record.running, i18n::currentLang()); !goOn.empty()) {
    // Goes to standard error, so a redirected report holds the operation's result alone. With
    // --json the same doubt is told by lis_running and lis_running_reason.
    err(goOn + "\n");
  }
  if (!result) {
    // The added text is set off by a blank line: an error E with the text A prints "E", an empty
    // line, then "A"; without added text there is just "E" and its line end.
    const std::string after = afterFailure(record);
    err(i18n::say(result.error()) + "\n" + (after.empty() ? "" : "\n" + after + "\n"));
    return 1;
  }
  out(i18n::say(result.value()) + "\n" + afterSuccess(record));
  return 0;
}

}  // namespace

// The record type is named explicitly because it cannot be deduced from a lambda passed as
// std::function. Capturing asked by reference is sound since runOperation calls the lambda before
// this function returns.
int runApply(const Options& options) {
  const engine::ApplyOptions asked{.onlyIfNeeded = options.ifNeeded};
  return runOperation<engine::ApplyRecord>(
      options,
      [&](const engine::Progress& progress, engine::ApplyRecord& record) {
        return engine::applyFontmend(progress, record, asked);
      },
      applyJson);
}

int runRestore(const Options& options) {
  return runOperation<engine::RestoreRecord>(
      options,
      [](const engine::Progress& progress, engine::RestoreRecord& record) {
        return engine::restoreFontmend(progress, record);
      },
      restoreJson);
}

}  // namespace fm::cli
