#pragma once
// The commands of fontmend. Each writes its report to standard output and
// its error to standard error (with --json one JSON document on standard
// output instead) and gives the exit status: 0 success (noNeed included), 1
// the operation failed, 2 wrong usage. Each command is a unit of its own;
// what they share is in cli/output.h.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/options.h"

namespace fm::cli {

// One command of fontmend: its name on the command line, what runs it, and
// whether it takes --backup and --out (record), --if-needed (apply),
// --mend (backups).
struct Command {
  std::string_view name;
  int (*run)(const Options& options);
  bool recordOptions = false;
  bool applyOptions = false;
  bool backupsOptions = false;
};

// Every command, in the order --help lists them: the one table that the
// parsing of the arguments and main share.
std::span<const Command> commandTable();

// The command of that name, or null.
const Command* findCommand(std::string_view name);

int runScan(const Options& options);
int runApply(const Options& options);
int runRestore(const Options& options);
int runBackups(const Options& options);
// backups --mend: every backup of the current store checked against its
// recovery data and mended in place; 0 when none is left damaged, 1 else.
int runBackupsMend(const Options& options);
// Whether the fix is in place: 0 yes, 1 no (with the reasons), also for a
// folder that is not a PC LIS folder or cannot be read.
int runVerify(const Options& options);
// The change record of an Apply Fix run: 0 written with every rewritten
// template proven, 1 a template not proven or no run to record.
int runRecord(const Options& options);

// The usage and the help text, or with --json one document holding them
// and the commands. Returns 0.
int reportHelp(const Options& options);
// "fontmend 1.2.0", or with --json {"program", "version"}. Returns 0.
int reportVersion(const Options& options);

// Where the folder given is not there: the command's failure, naming it
// (cli_noSuchFolder; with --json the failure's document), and 1; else
// none, also where something is there (the checks then say what they
// find).
std::optional<int> failIfNoFolder(const Options& options);

// Writes text to standard output as a command's report (see finish).
void writeReport(std::string_view text);

// The exit status of a command that gave status: 1 instead of 0 when its
// report could not be written to standard output, said on standard error.
int finish(int status);

// Wrong usage, told by the catalogue text of key with arg: with --json the
// document {"outcome": "usage", "error": TEXT}, else "fontmend: TEXT" and
// the usage lines on standard error. Returns 2.
int reportUsageError(const Options& options, i18n::Key key, const std::string& arg);

}  // namespace fm::cli
