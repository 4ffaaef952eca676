// fontmend: the command line of Halvoran LIS Fontmend, on the same engine as
// the window, for IT staff and scripts.
#include "cli/commands.h"
#include "cli/options.h"
#include "engine/work/parallel.h"
#include "fontmend/version.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/console.h"
#include "platform/virtualization.h"

int main(int argc, char** argv) {
  using namespace fm;
  // Before anything touches a file: writes must reach the folder itself,
  // never the VirtualStore.
  (void)switchOffFileVirtualization();
  const cli::Parsed parsed = cli::parseArguments(programArguments(argc, argv));
  const cli::Options& options = parsed.options;
  // A language given before a usage error counts; else the user's own.
  i18n::setCurrentLang(options.lang ? *options.lang : i18n::detectLang());
  if (parsed.usageKey) return cli::reportUsageError(options, *parsed.usageKey, parsed.usageArg);
  if (options.help) return cli::finish(cli::reportHelp(options));
  if (options.version) return cli::finish(cli::reportVersion(options));
  // A folder that is not there is told in the command line's words, before
  // any check of a PC LIS folder; verify answers no with its own reason.
  if (options.command != "verify") {
    if (const std::optional<int> failed = cli::failIfNoFolder(options)) return cli::finish(*failed);
  }
  engine::setThreadCount(options.threads);
  return cli::finish(cli::findCommand(options.command)->run(options));
}
