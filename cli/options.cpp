#include "cli/options.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "cli/commands.h"
#include "platform/text.h"

namespace fm::cli {

namespace {

// An argument that is an option: starts with "-" and is more than "-" (which
// stays a name, as for a folder called "-").
bool isOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// The value of an option given as "--name VALUE" or "--name=VALUE", at
// args[i] (i moves past a separate value). No value when it lacks one: the
// next argument is an option of its own ("--lang --json" lacks the
// language, it does not name one), or there is none, or it is empty.
std::optional<std::string> optionValue(const std::vector<std::string>& args, std::size_t& i,
                                       std::string_view name) {
  const std::string& arg = args[i];
  if (arg.size() > name.size()) {
    std::string value = arg.substr(name.size() + 1);
    if (value.empty()) return std::nullopt;
    return value;
  }
  if (i + 1 >= args.size() || isOption(args[i + 1])) return std::nullopt;
  return args[++i];
}

// Whether arg is the option name, alone or with "=VALUE".
bool isNamed(const std::string& arg, std::string_view name) {
  return arg == name ||
         (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=');
}

// A number of threads: decimal digits only, 1 to kMaxThreads.
std::optional<unsigned> threadsValue(const std::string& value) {
  if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const unsigned n = static_cast<unsigned>(std::stoul(value));
  if (n < 1 || n > kMaxThreads) return std::nullopt;
  return n;
}

// A language tag in any letter case ("zh-tw") as the catalogue spells it.
std::optional<std::string> langTag(const std::string& value) {
  for (const char* tag : {"en", "zh-CN", "zh-TW"}) {
    const std::string_view known(tag);
    if (value.size() == known.size() &&
        std::equal(value.begin(), value.end(), known.begin(), [](char a, char b) {
          const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
          };
          return lower(a) == lower(b);
        })) {
      return std::string(known);
    }
  }
  return std::nullopt;
}

}  // namespace

Parsed parseArguments(const std::vector<std::string>& args) {
  Parsed parsed;
  Options& o = parsed.options;
  // Seen before anything else, so that a usage error found earlier in the
  // arguments still gives the JSON document asked for.
  o.json = std::find(args.begin(), args.end(), "--json") != args.end();
  // The first usage error is the one told; the options after it are still
  // read, so that a --lang further on says the language to tell it in.
  const auto wrong = [&](i18n::Key key, std::string arg = {}) {
    if (parsed.usageKey) return;
    parsed.usageKey = key;
    parsed.usageArg = std::move(arg);
  };
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The habits of Windows' and POSIX tools alike ask for the usage.
    if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "--if-needed") {
      o.ifNeeded = true;
    } else if (arg == "--mend") {
      o.mend = true;
    } else if (isNamed(arg, "--lang")) {
      const std::optional<std::string> value = optionValue(args, i, "--lang");
      if (!value) {
        wrong(i18n::Key::cli_langNeedsValue);
      } else if (const std::optional<std::string> lang = langTag(*value)) {
        o.lang = *lang;
      } else {
        wrong(i18n::Key::cli_unknownLang, *value);
      }
    } else if (isNamed(arg, "--threads")) {
      const std::optional<std::string> value = optionValue(args, i, "--threads");
      if (!value) {
        wrong(i18n::Key::cli_threadsNeedsValue);
      } else if (const std::optional<unsigned> n = threadsValue(*value)) {
        o.threads = *n;
      } else {
        wrong(i18n::Key::cli_badThreads, *value);
      }
    } else if (isNamed(arg, "--backup") || isNamed(arg, "--out")) {
      const bool backup = isNamed(arg, "--backup");
      const std::optional<std::string> value = optionValue(args, i, backup ? "--backup" : "--out");
      if (!value) {
        wrong(backup ? i18n::Key::cli_backupNeedsValue : i18n::Key::cli_outNeedsValue);
      } else {
        (backup ? o.backup : o.out) = *value;
      }
    } else if (isOption(arg)) {
      wrong(i18n::Key::cli_unknownOption, arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (parsed.usageKey || o.help || o.version) return parsed;
  if (!positional.empty() && positional[0] == "help") {
    o.help = true;
    return parsed;
  }
  if (positional.empty()) {
    wrong(i18n::Key::cli_missingCommand);
  } else if (findCommand(positional[0]) == nullptr) {
    wrong(i18n::Key::cli_unknownCommand, positional[0]);
  } else if (positional.size() < 2) {
    wrong(i18n::Key::cli_missingFolder);
  } else if (positional.size() > 2) {
    wrong(i18n::Key::cli_tooMany);
  } else if (folderArgument(positional[1]).empty()) {
    wrong(i18n::Key::cli_emptyFolder);
  } else if (!findCommand(positional[0])->recordOptions && (o.backup || o.out)) {
    wrong(i18n::Key::cli_onlyForRecord, o.backup ? "--backup" : "--out");
  } else if (!findCommand(positional[0])->applyOptions && o.ifNeeded) {
    wrong(i18n::Key::cli_onlyForApply, "--if-needed");
  } else if (!findCommand(positional[0])->backupsOptions && o.mend) {
    wrong(i18n::Key::cli_onlyForBackups, "--mend");
  } else {
    o.command = positional[0];
    // As a copied path pastes it: quotes and blanks around it go.
    o.folder = std::string(folderArgument(positional[1]));
  }
  return parsed;
}

}  // namespace fm::cli
