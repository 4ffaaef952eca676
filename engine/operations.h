#pragma once
// The two user operations on the PC LIS main folder in selectedRoot: Apply
// Fix and Restore. Each gives a report text (success) or an error whose
// message is the text to show; every text is looked up in currentLang when
// it is built. Only one operation works on a folder at a time, also across
// two running copies of the tool: a second one waits for the first.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace fm::engine {

// Told before each template is handled: its place (1-based), the number of
// templates and its file name.
using Progress = std::function<void(std::size_t index, std::size_t count, std::string_view name)>;

// Checks the folder, refuses while PC LIS is running, repairs interrupted
// swaps, scans the templates, and if they hold Calibri references backs
// every template up into a new backup folder and swaps in its rewritten
// copy; writes manifest.json last. Gives the noNeed or fixDone text.
Result<std::string> applyFontmend(const Progress& progress = nullptr);

// Checks the folder, refuses while PC LIS is running, repairs interrupted
// swaps, finds the newest backup made for the same core files whose
// rewritten templates are all still in place, and copies its templates back.
// Gives the restoreDone text.
Result<std::string> restoreFontmend(const Progress& progress = nullptr);

// Whether a manifest key names a plain file: not empty, not "." or "..",
// and without "\", "/" or ":".
bool isPlainFileName(std::string_view name);

}  // namespace fm::engine
