#include "platform/process.h"

namespace fm {

namespace {

// One argument by the rules with which Windows programs split their command
// line: backslashes are literal unless they precede a quotation mark.
void appendQuotedArgument(std::string& out, std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    out += arg;
    return;
  }
  out += '"';
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == '\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, '\\');
      break;
    }
    if (arg[i] == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += arg[i];
  }
  out += '"';
}

}  // namespace

std::string windowsCommandLine(std::string_view program, std::span<const std::string> args) {
  std::string line;
  // The program name is read up to the next quotation mark, with no escapes;
  // a Windows file name holds no quotation mark.
  if (program.empty() || program.find_first_of(" \t") != std::string_view::npos) {
    line.append("\"").append(program).append("\"");
  } else {
    line.append(program);
  }
  for (const std::string& arg : args) {
    line += ' ';
    appendQuotedArgument(line, arg);
  }
  return line;
}

}  // namespace fm
