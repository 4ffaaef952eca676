/*
 * Words what a run recorded: the state of the folder after a failed apply, the reason for a
 * refused restore, and why a running check stayed undecided. Each function chooses a message from
 * the record's fields and has it said in the caller's language; an empty text means there is
 * nothing to add.
 */
#include "words/outcome_text.h"

#include <vector>

#include "i18n/say.h"
#include "platform/env.h"
#include "platform/text.h"

namespace fm::words {

namespace {

// Why the running check could not tell; empty where it could.
Message runningCheckWhy(const engine::RunningCheck& check) {
  using engine::RunningCheck;
  if (check.state != RunningCheck::State::kUnknown) return {};
  const std::string program = nativePathText(check.program);
  switch (check.cause) {
    case RunningCheck::Cause::kNone:
      break;
    case RunningCheck::Cause::kNoTasklist:
      return Message(Kind::running_noTasklist);
    case RunningCheck::Cause::kPlanted:
      return Message(Kind::running_planted, {program});
    case RunningCheck::Cause::kNotStarted:
      return Message(Kind::running_notStarted, {program, check.error.value_or(Error())});
    case RunningCheck::Cause::kExitStatus:
      // Its own message, on one line.
      std::string said = check.output;
      // Each line break character becomes a blank, so "a\r\nb" turns into "a", two blanks and "b".
      // Output made only of line breaks is therefore not empty below and takes the longer message.
      for (char& c : said)
        if (c == '\r' || c == '\n') c = ' ';
      if (said.empty()) return Message(Kind::running_exitSilent, {program, check.exitCode});
      return Message(Kind::running_exit, {program, check.exitCode, said});
  }
  return {};
}

}  // namespace

std::string applyFailureText(const engine::ApplyRecord& record, std::string_view lang) {
  std::vector<std::string> notBack;
  // Asked first, because templates that still hold the rewrite matter more than the two outcomes
  // below; the call also fills notBack with their names.
  if (!engine::rolledBack(record, notBack)) {
    return i18n::say(Message(Kind::cli_applyFailedNotBack, {record.failedAt, joinNames(notBack)}), lang);
  }
  if (record.templates.empty()) return i18n::say(Message(Kind::cli_applyFailedNothing), lang);
  return i18n::say(Message(Kind::cli_applyFailedBack,
                           {record.failedAt, record.templates.size(), nativePathText(record.backupFolder)}),
                   lang);
}

std::string restoreReasonText(const engine::RestoreRecord& record, std::string_view lang) {
  // Callers put a separator before this text only when it is not empty.
  if (record.reason.empty()) return {};
  return i18n::say(Message(Kind::cli_restoreReason, {record.reason}), lang);
}

std::string runningCheckText(const engine::RunningCheck& check, std::string_view lang) {
  return i18n::say(runningCheckWhy(check), lang);
}

std::string runningGoOnText(const engine::RunningCheck& check, std::string_view lang) {
  if (check.state != engine::RunningCheck::State::kUnknown) return {};
  // The reason is nested as an argument of the outer message.
  return i18n::say(Message(Kind::runningUnknownGoOn, {runningCheckWhy(check)}), lang);
}

}  // namespace fm::words
