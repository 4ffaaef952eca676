#include "cli/options.h"

#include <algorithm>

namespace fm::cli {

Parsed parseArguments(const std::vector<std::string>& args) {
  Parsed parsed;
  Options& o = parsed.options;
  // Seen before anything else, so that a usage error found earlier in the
  // arguments still gives the JSON document asked for.
  o.json = std::find(args.begin(), args.end(), "--json") != args.end();
  const auto wrong = [&](const char* key, std::string arg = {}) {
    parsed.usageKey = key;
    parsed.usageArg = std::move(arg);
    return parsed;
  };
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
        if (i + 1 >= args.size()) return wrong("cli_langNeedsValue");
        value = args[++i];
      } else {
        value = arg.substr(7);
      }
      if (value != "en" && value != "zh-CN" && value != "zh-TW") return wrong("cli_unknownLang", value);
      o.lang = value;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return wrong("cli_unknownOption", arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (o.help || o.version) return parsed;
  if (positional.empty()) return wrong("cli_missingCommand");
  o.command = positional[0];
  if (o.command != "scan" && o.command != "apply" && o.command != "restore" && o.command != "backups") {
    return wrong("cli_unknownCommand", o.command);
  }
  if (positional.size() < 2) return wrong("cli_missingFolder");
  if (positional.size() > 2) return wrong("cli_tooMany");
  o.folder = positional[1];
  return parsed;
}

}  // namespace fm::cli
