#pragma once
// The window procedure and what happens on the user's commands: the folder
// picker, the language drop-down, and Apply Fix and Restore on background
// tasks. Windows only.

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/result.h"

namespace fm::ui {

// Posted to the main window by a background task when it has ended.
inline constexpr UINT kTaskEnded = WM_APP + 1;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A message box owned by the main window with the app caption; the answer
// is not used.
void msg(std::string_view text, UINT flags);

// The folder chosen in the shell's picker, or the empty text.
std::string browseFolder();

// What an operation gave, and the words that follow its error's own text
// (what became of the folder, why it refused); empty when none do.
struct Outcome {
  Result<Message> result;
  std::string after;
};
using Operation = Outcome (*)();

// Runs one operation and shows its outcome: the whole body of a background
// task.
void safeAction(const std::string& actionName, const std::string& workingText, Operation operation);

// The upper 16 bits of a message parameter.
constexpr unsigned hiword(WPARAM value) { return static_cast<unsigned>((value >> 16) & 0xFFFF); }

}  // namespace fm::ui
