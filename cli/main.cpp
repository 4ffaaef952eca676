// fontmend: the command line of Halvoran LIS Fontmend, on the same engine as
// the window, for IT staff and scripts.
#include "cli/commands.h"
#include "cli/options.h"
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
  if (!parsed.usageError.empty()) {
    writeText(Stream::kErr, "fontmend: " + parsed.usageError + "\n" + cli::kUsage);
    return 2;
  }
  if (options.help) {
    writeText(Stream::kOut, std::string(cli::kUsage) +
                                "\n  scan     check the folder and count the Calibri references, and those the\n"
                                "           rewrite leaves alone (other letter cases); writes nothing\n"
                                "  apply    back up and rewrite the templates (Apply Fix)\n"
                                "  restore  copy the original templates back (Restore)\n"
                                "  backups  list the backup folders and whether Restore can use each\n"
                                "\n  --json   one JSON document on standard output, also when the command fails\n"
                                "\nExit status: 0 success, 1 the operation failed, 2 wrong usage.\n");
    return 0;
  }
  if (options.version) {
    writeText(Stream::kOut, "fontmend 1.2.0\n");
    return 0;
  }
  i18n::setCurrentLang(options.lang ? *options.lang : i18n::detectLang());
  if (options.command == "scan") return cli::runScan(options);
  if (options.command == "apply") return cli::runApply(options);
  if (options.command == "restore") return cli::runRestore(options);
  return cli::runBackups(options);
}
