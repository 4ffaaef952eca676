#include "cli/options.h"

#include <algorithm>

namespace fm::cli {

namespace {

// An argument that is an option: starts with "-" and is more than "-" (which
// stays a name, as for a folder called "-").
bool isOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

}  // namespace

Parsed parseArguments(const std::vector<std::string>& args) {
  Parsed parsed;
  Options& o = parsed.options;
  // Seen before anything else, so that a usage error found earlier in the
  // arguments still gives the JSON document asked for.
  o.json = std::find(args.begin(), args.end(), "--json") != args.end();
  // The first usage error is the one told; the options after it are still
  // read, so that a --lang further on says the language to tell it in.
  const auto wrong = [&](const char* key, std::string arg = {}) {
    if (!parsed.usageKey.empty()) return;
    parsed.usageKey = key;
    parsed.usageArg = std::move(arg);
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
        // The value is the next argument, unless that is an option of its
        // own: "--lang --json" lacks the language, it does not name one.
        if (i + 1 >= args.size() || isOption(args[i + 1])) {
          wrong("cli_langNeedsValue");
          continue;
        }
        value = args[++i];
      } else {
        value = arg.substr(7);
      }
      if (value.empty()) {
        wrong("cli_langNeedsValue");
      } else if (value != "en" && value != "zh-CN" && value != "zh-TW") {
        wrong("cli_unknownLang", value);
      } else {
        o.lang = value;
      }
    } else if (isOption(arg)) {
      wrong("cli_unknownOption", arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (!parsed.usageKey.empty() || o.help || o.version) return parsed;
  if (positional.empty()) {
    wrong("cli_missingCommand");
  } else if (positional[0] != "scan" && positional[0] != "apply" && positional[0] != "restore" &&
             positional[0] != "backups") {
    wrong("cli_unknownCommand", positional[0]);
  } else if (positional.size() < 2) {
    wrong("cli_missingFolder");
  } else if (positional.size() > 2) {
    wrong("cli_tooMany");
  } else {
    o.command = positional[0];
    o.folder = positional[1];
  }
  return parsed;
}

}  // namespace fm::cli
