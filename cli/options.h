#pragma once
// The command line of fontmend: a command, a PC LIS folder and options.

#include <optional>
#include <string>
#include <vector>

#include "i18n/keys.h"

namespace fm::cli {

struct Options {
  std::string command;  // scan, apply, restore, backups, record; empty with --help or --version
  std::string folder;
  std::optional<std::string> lang;    // --lang
  unsigned threads = 0;               // --threads; 0: the engine's default
  std::optional<std::string> backup;  // --backup NAME (record only)
  std::optional<std::string> out;     // --out FILE (record only)
  bool ifNeeded = false;              // --if-needed (apply only)
  bool mend = false;                  // --mend (backups only)
  bool json = false;                  // --json anywhere among the arguments, also when the usage is wrong
  bool help = false;
  bool version = false;
};

// The largest --threads taken.
inline constexpr unsigned kMaxThreads = 64;

struct Parsed {
  Options options;
  // A value: wrong usage, told by this catalogue key (a "cli_" key) with
  // usageArg for its placeholder, if it has one.
  std::optional<i18n::Key> usageKey;
  std::string usageArg;
};

Parsed parseArguments(const std::vector<std::string>& args);

}  // namespace fm::cli
