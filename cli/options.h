#pragma once
// The command line of fontmend: a command, a PC LIS folder and options.

#include <optional>
#include <string>
#include <vector>

namespace fm::cli {

struct Options {
  std::string command;  // scan, apply, restore, backups; empty with --help or --version
  std::string folder;
  std::optional<std::string> lang;  // --lang
  bool json = false;
  bool help = false;
  bool version = false;
};

struct Parsed {
  Options options;
  std::string usageError;  // not empty: wrong usage, with this one-line hint
};

Parsed parseArguments(const std::vector<std::string>& args);

inline constexpr const char* kUsage =
    "usage: fontmend scan|apply|restore|backups FOLDER [--lang en|zh-CN|zh-TW] [--json]\n"
    "       fontmend --help | --version\n";

}  // namespace fm::cli
