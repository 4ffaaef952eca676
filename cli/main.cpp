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
  if (!parsed.usageKey.empty()) return cli::reportUsageError(options, parsed.usageKey, parsed.usageArg);
  if (options.help) {
    cli::writeReport(std::string(i18n::tr("cli_usage")) + "\n\n" + std::string(i18n::tr("cli_help")) + "\n");
    return cli::finish(0);
  }
  if (options.version) {
    cli::writeReport("fontmend " + std::string(kVersion) + "\n");
    return cli::finish(0);
  }
  engine::setThreadCount(options.threads);
  return cli::finish(cli::findCommand(options.command)->run(options));
}
