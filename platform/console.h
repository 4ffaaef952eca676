#pragma once
// The console of a command-line program: UTF-8 text out, the arguments in.

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace fm {

enum class Stream { kOut, kErr };

// The stream's name in an error: "stdout" or "stderr".
inline std::string_view streamName(Stream stream) { return stream == Stream::kOut ? "stdout" : "stderr"; }

// Writes UTF-8 text to standard output or standard error. On a Windows
// console the text is written as UTF-16, so that every language shows;
// anywhere else (a file, a pipe) as its UTF-8 bytes. Errors: the system's,
// as a write error naming the stream (a full disk behind a redirection, a
// closed pipe).
Status writeText(Stream stream, std::string_view text);

// Whether the stream is a terminal (a console on Windows).
bool isTerminal(Stream stream);

// The program's arguments as UTF-8 texts, without the program's name. On
// Windows they are taken from the wide command line, whatever the code page.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace fm
