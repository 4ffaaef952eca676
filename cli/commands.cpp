/*
 * Pairs each command word with its function and the options it may take; a lookup walks the table
 * and hands out a pointer into it, valid for the whole run.
 */
#include "cli/commands.h"

namespace fm::cli {

namespace {

constexpr Command kCommands[] = {
    {"scan", runScan},           {"apply", runApply, false, true},
    {"restore", runRestore},     {"backups", runBackups, false, false, true},
    {"record", runRecord, true}, {"verify", runVerify},
};

}  // namespace

std::span<const Command> commandTable() { return kCommands; }

const Command* findCommand(std::string_view name) {
  for (const Command& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

}  // namespace fm::cli
