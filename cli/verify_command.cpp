// fontmend verify: whether the fix is in place, the one yes or no for
// scripts and detection rules. Reads only.
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/output.h"
#include "engine/report/fix_check.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/env.h"
#include "words/finding_text.h"
#include "words/outcome_text.h"

namespace fm::cli {

int runVerify(const Options& options) {
  const engine::FixCheck check = engine::checkFix(options.folder);
  const std::string lang = i18n::currentLang();
  // Whether PC LIS runs decides nothing here; said only where it cannot be
  // told, as a run now would go on regardless.
  const engine::RunningCheck running = engine::checkLisRunning();
  if (options.json) {
    Json reasons = Json::array();
    for (const engine::FixFact& fact : check.findings) {
      reasons.push_back(
          Json{{"code", engine::findingCode(fact.finding)},
               {"name", orNull(fact.name.empty() || fact.finding != engine::FixFinding::kUnfinishedRun
                                   ? fact.name
                                   : nativePathText(fact.name))},
               {"text", words::findingText(fact, lang)}});
    }
    outJson(Json{{"folder", options.folder},
                 {"fixed", check.fixed()},
                 {"reasons", reasons},
                 {"templates", check.templates},
                 {"total_to_replace", check.toReplace},
                 {"in_force", shownPath(check.inForce)},
                 {"proven", check.proven},
                 {"lis_running", runningJson(running)},
                 {"lis_running_reason", orNull(words::runningCheckText(running, lang))}});
  } else {
    std::string lines;
    if (check.fixed()) {
      lines =
          i18n::fill(i18n::tr(i18n::Key::cli_verifyFixed), {static_cast<long long>(check.templates)}) + "\n";
    } else {
      lines = text(i18n::Key::cli_verifyNotFixed) + "\n";
      for (const engine::FixFact& fact : check.findings)
        lines += "  " + words::findingText(fact, lang) + "\n";
    }
    if (running.state == engine::RunningCheck::State::kUnknown) lines += runningLine(running) + "\n";
    out(lines);
  }
  return check.fixed() ? 0 : 1;
}

}  // namespace fm::cli
