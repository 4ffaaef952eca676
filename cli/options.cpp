#include "cli/options.h"

namespace fm::cli {

Parsed parseArguments(const std::vector<std::string>& args) {
  Parsed parsed;
  Options& o = parsed.options;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "--lang" || arg.rfind("--lang=", 0) == 0) {
      std::string value;
      if (arg == "--lang") {
        if (i + 1 >= args.size()) return {o, "--lang needs a language: en, zh-CN or zh-TW"};
        value = args[++i];
      } else {
        value = arg.substr(7);
      }
      if (value != "en" && value != "zh-CN" && value != "zh-TW") {
        return {o, "unknown language '" + value + "': use en, zh-CN or zh-TW"};
      }
      o.lang = value;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return {o, "unknown option '" + arg + "'"};
    } else {
      positional.push_back(arg);
    }
  }
  if (o.help || o.version) return parsed;
  if (positional.empty()) return {o, "missing command: scan, apply, restore or backups"};
  o.command = positional[0];
  if (o.command != "scan" && o.command != "apply" && o.command != "restore" && o.command != "backups") {
    return {o, "unknown command '" + o.command + "': use scan, apply, restore or backups"};
  }
  if (positional.size() < 2) return {o, "missing FOLDER: the PC LIS main folder"};
  if (positional.size() > 2) return {o, "too many arguments"};
  o.folder = positional[1];
  return parsed;
}

}  // namespace fm::cli
