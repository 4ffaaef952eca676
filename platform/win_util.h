#pragma once
// Helpers shared by the Windows half of the platform layer. Included only by
// the *_win.cpp files.

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/result.h"

namespace fm::win {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

// UTF-8 to UTF-16 (invalid bytes become U+FFFD); the text must hold no zero.
std::wstring wide(std::string_view text);

// UTF-16 to UTF-8 (unpaired surrogates become U+FFFD).
std::string narrow(std::wstring_view text);

// The full path of a path (GetFullPathNameW), or the empty text on failure.
std::wstring fullPathOf(const std::wstring& path);

// The wide form of a path text for a file-system call: refused with an error
// (op, path) when the text holds a zero character or invalid UTF-8 or is too
// long for the system; absolute paths of 248 units or more get the
// extended-length prefix, so that they are not limited to MAX_PATH.
Result<std::wstring> widePath(Op op, std::string_view path);

// A function that only a newer Windows than the oldest the programs run on
// has, looked up at run time in a DLL every process has loaded
// (kernel32.dll): null where this Windows lacks it, and the caller falls
// back. Each one is listed, with its fallback, in cmake/windows-imports.tsv;
// a fault-injection build may refuse them all (fault::refuseLookups).
FARPROC newerFunction(const wchar_t* dll, const char* name);

}  // namespace fm::win
