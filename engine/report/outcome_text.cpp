#include "engine/report/outcome_text.h"

#include "i18n/catalogue.h"
#include "platform/env.h"
#include "platform/text.h"

namespace fm::engine {

bool rolledBack(const ApplyRecord& record, std::vector<std::string>& notBack) {
  for (const FixedTemplate& t : record.templates)
    if (!t.putBack) notBack.push_back(t.name);
  return notBack.empty();
}

std::string applyFailureText(const ApplyRecord& record, std::string_view lang) {
  const auto text = [&](std::string_view key) { return i18n::lookup(i18n::catalogue(), lang, key); };
  std::vector<std::string> notBack;
  if (!rolledBack(record, notBack)) {
    return i18n::fill(text("cli_applyFailedNotBack"), {record.failedAt, joinNames(notBack)});
  }
  if (record.templates.empty()) return std::string(text("cli_applyFailedNothing"));
  return i18n::fill(text("cli_applyFailedBack"), {record.failedAt, static_cast<long long>(record.templates.size()),
                                                  nativePathText(record.backupFolder)});
}

std::string restoreReasonText(const RestoreRecord& record, std::string_view lang) {
  if (record.refusalText.empty()) return {};
  return i18n::fill(i18n::lookup(i18n::catalogue(), lang, "cli_restoreReason"), {record.refusalText});
}

}  // namespace fm::engine
