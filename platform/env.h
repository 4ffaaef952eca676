#pragma once
// The process environment and the user's settings that the system reads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace fm {

// The value of an environment variable, or no value when it is not set. On
// Windows names are matched without regard to letter case.
std::optional<std::string> getEnv(std::string_view name);

// Sets (or with no value, removes) an environment variable of this process.
// Returns false when the system refused.
bool setEnv(std::string_view name, const std::optional<std::string>& value);

// The separator of the entries of PATH: ';' on Windows, ':' on Linux.
char pathListSeparator();

// A path text in the system's own form, for values such as PATH entries that
// other programs read: unchanged on Windows, slashes for backslashes on Linux.
std::string nativePathText(std::string_view path);

// The process's working folder as a path text.
std::string workingDir();

// Changes the working folder; false when the system refused.
bool setWorkingDir(std::string_view path);

// The user's temporary folder as a path text, without a trailing separator.
std::string tempDir();

// The identifier of this process.
std::uint32_t processId();

// The full path of this program's executable file, as the system writes
// paths; empty when the system cannot tell.
std::string programPath();

// A command that a user can paste into this system's usual shell to run
// program with args, every one taken literally, so that no "$", backtick or
// "%" in them expands: on Windows PowerShell's call of a quoted path
// (& 'C:\Tools\fontmend.exe' restore 'D:\PC LIS', powerShellQuoted), on
// Linux a POSIX shell's words (posixShellQuoted). A word of letters only
// (isPlainWord) stands bare.
std::string pasteableCommand(std::string_view program, const std::vector<std::string>& args);

// The name of this PC: Windows its DNS host name (its NetBIOS name where
// that cannot be had), Linux gethostname. Empty when the system cannot
// tell.
std::string computerName();

// The account this process runs as: Windows GetUserNameW, Linux the
// password database's name of the effective user (its number where it has
// none). Empty when the system cannot tell.
std::string userName();

// The real path of an existing file or folder as a path text: Windows the
// final path of the file opened (8.3 names, junctions, SUBST and mapped
// drives resolved; see realFolderPath), else its full path
// (GetFullPathNameW); Linux realpath (links resolved). Errors: the file
// system's.
Result<std::string> realPath(std::string_view path);

// Whether the path is the folder or lies anywhere under it, both path texts
// (real paths, realPath, for a comparison that links and other spellings do
// not escape), element by element as the file system compares names:
// Windows with letter case folded, Linux byte for byte.
bool isWithinFolder(std::string_view path, std::string_view folder);

// The user's UI language as a Windows LANGID. Windows: the low 16 bits of
// GetUserDefaultUILanguage. Linux: from the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty: zh_CN 0x0804, zh_SG 0x1004, zh_TW 0x0404,
// zh_HK 0x0C04, zh_MO 0x1404, anything else 0x0409.
std::uint16_t userUiLanguage();

// The LANGID for a POSIX locale name such as "zh_TW.UTF-8" (rule above).
std::uint16_t langIdFromLocaleName(std::string_view locale);

}  // namespace fm
