#pragma once
// Paths are Windows path texts in UTF-8 everywhere above the file-system
// calls: elements joined with a backslash and cleaned lexically. On Linux the
// file-system layer maps them to native paths (backslash to slash), so the
// same engine code and tests run on both systems.

#include <initializer_list>
#include <string>
#include <string_view>

namespace fm {

// Lexical cleaning: "/" becomes "\", repeated separators and "." elements are
// dropped, ".." removes the element before it (at the root of a rooted path it
// is dropped; at the start of a relative path it stays), a trailing separator
// is dropped. The volume ("C:", "\\server\share", "\\?\C:") is kept as it is.
// The empty text and a path that cleans to nothing give ".".
std::string cleanPath(std::string_view path);

// Joins the non-empty elements with one backslash each and cleans the result.
// All elements empty give the empty text.
std::string joinPathElements(std::initializer_list<std::string_view> elements);

template <class... Parts>
std::string joinPath(const Parts&... parts) {
  return joinPathElements({std::string_view(parts)...});
}

// The last element of a path ("Report1.tpf" of "D:\LIS\Report1.tpf"); the
// trailing separators are ignored. The empty text gives ".".
std::string baseName(std::string_view path);

// Everything but the last element, cleaned ("D:\LIS" of "D:\LIS\Report1.tpf",
// "D:\" of "D:\x", "." of "x").
std::string dirName(std::string_view path);

// Whether the text can name a file at all: no zero character and valid UTF-8.
// The file-system functions refuse other texts with an error.
bool isPathText(std::string_view path);

}  // namespace fm
