// fontmend verify: whether the fix is in place, the one yes or no for
// scripts and detection rules. Reads only.
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/output.h"
#include "engine/report/fix_check.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/env.h"

namespace fm::cli {

// Checks the chosen folder once and prints that single result, as a JSON object or as catalogue
// text. The printed answer and the exit status both come from check.fixed(), and the findings
// supply the reasons. Their wording follows the current language, so the JSON carries a code
// beside each text.
int runVerify(const Options& options) {
  const engine::FixCheck check = engine::checkFix(options.folder);
  const std::string lang = i18n::currentLang();
  if (options.json) {
    Json reasons = Json::array();
    for (const engine::FixFact& fact : check.findings) {
      // Only an unfinished run's non-empty name goes through nativePathText; orNull gets the name
      // of any other finding unchanged.
      reasons.push_back(Json{{"code", engine::findingCode(fact.finding)},
                             {"name", orNull(fact.name.empty() || fact.finding != engine::FixFinding::kUnfinishedRun
                                                 ? fact.name
                                                 : nativePathText(fact.name))},
                             {"text", engine::findingText(fact, lang)}});
    }
    outJson(Json{{"folder", options.folder},
                 {"fixed", check.fixed()},
                 {"reasons", reasons},
                 {"templates", check.templates},
                 {"total_to_replace", check.toReplace},
                 {"in_force", shownPath(check.inForce)},
                 {"proven", check.proven}});
  } else if (check.fixed()) {
    out(i18n::fill(i18n::tr("cli_verifyFixed"), {static_cast<long long>(check.templates)}) + "\n");
  } else {
    std::string lines = text("cli_verifyNotFixed") + "\n";
    for (const engine::FixFact& fact : check.findings) lines += "  " + engine::findingText(fact, lang) + "\n";
    out(lines);
  }
  // JSON mode ends with the same status, so a script can go by it without reading the output.
  return check.fixed() ? 0 : 1;
}

}  // namespace fm::cli
