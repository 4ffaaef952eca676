/*
 * Turns the record of a failed Apply Fix, a refused Restore or an undecided running check into
 * catalogue text in the language asked for. Each text function picks a key from the record's
 * fields and fills in its values; the Restore and running ones return an empty string where there
 * is nothing to tell.
 */
#include "engine/report/outcome_text.h"

#include "i18n/catalogue.h"
#include "platform/env.h"
#include "platform/text.h"

namespace fm::engine {

// Appends to notBack without clearing it and answers by whether it is empty, so the caller must
// pass an empty list.
bool rolledBack(const ApplyRecord& record, std::vector<std::string>& notBack) {
  for (const FixedTemplate& t : record.templates)
    if (!t.putBack) notBack.push_back(t.name);
  return notBack.empty();
}

std::string applyFailureText(const ApplyRecord& record, std::string_view lang) {
  const auto text = [&](i18n::Key key) { return i18n::tr(key, lang); };
  std::vector<std::string> notBack;
  if (!rolledBack(record, notBack)) {
    return i18n::fill(text("cli_applyFailedNotBack"), {record.failedAt, joinNames(notBack)});
  }
  // A record without templates also passes rolledBack, so this test keeps it from being told as 0
  // templates put back.
  if (record.templates.empty()) return std::string(text("cli_applyFailedNothing"));
  return i18n::fill(text("cli_applyFailedBack"),
                    {record.failedAt, static_cast<long long>(record.templates.size()),
                     nativePathText(record.backupFolder)});
}

std::string restoreReasonText(const RestoreRecord& record, std::string_view lang) {
  if (record.refusalText.empty()) return {};
  return i18n::fill(i18n::tr("cli_restoreReason", lang), {record.refusalText});
}

std::string runningCheckText(const RunningCheck& check, std::string_view lang) {
  if (check.state != RunningCheck::State::kUnknown) return {};
  const auto text = [&](i18n::Key key) { return i18n::tr(key, lang); };
  const std::string program = nativePathText(check.program);
  switch (check.cause) {
    // An unknown state without a cause ends in the empty string; runningGoOnText still returns its
    // sentence around it.
    case RunningCheck::Cause::kNone:
      break;
    case RunningCheck::Cause::kNoTasklist:
      return std::string(text("running_noTasklist"));
    case RunningCheck::Cause::kPlanted:
      return i18n::fill(text("running_planted"), {program});
    case RunningCheck::Cause::kNotStarted:
      return i18n::fill(text("running_notStarted"), {program, check.error.value_or(Error())});
    case RunningCheck::Cause::kExitStatus:
      // Its own message, on one line.
      std::string said = check.output;
      // Replaced one for one: "a\r\nb" becomes a, two spaces, b.
      for (char& c : said)
        if (c == '\r' || c == '\n') c = ' ';
      if (said.empty()) return i18n::fill(text("running_exitSilent"), {program, check.exitCode});
      return i18n::fill(text("running_exit"), {program, check.exitCode, said});
  }
  return {};
}

std::string runningGoOnText(const RunningCheck& check, std::string_view lang) {
  if (check.state != RunningCheck::State::kUnknown) return {};
  return i18n::fill(i18n::tr("runningUnknownGoOn", lang), {runningCheckText(check, lang)});
}

}  // namespace fm::engine
