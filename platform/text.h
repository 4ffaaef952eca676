#pragma once
// Small text helpers shared by every layer.

#include <string>
#include <string_view>
#include <vector>

namespace fm {

// True for the characters with the Unicode White_Space property: U+0009 to
// U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000. A byte-order mark is not white space.
constexpr bool isWhiteSpace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// The text with A-Z lowered to a-z; every other byte unchanged.
std::string asciiLower(std::string_view text);

// The names separated by ", ", for a list of file names in a message.
std::string joinNames(const std::vector<std::string>& names);

// Whether text ends with suffix, byte for byte.
bool endsWith(std::string_view text, std::string_view suffix);

// Makes the capacity of buffer at least n, keeping its content: the next
// power of two, so that a buffer kept across many texts of growing sizes
// takes new memory at most once per power of two, however many texts come
// (the standard string doubles its old capacity, which depends on the order
// of the sizes). The pages of unused capacity are never touched. An empty
// buffer gives its old memory back before it takes the new.
void reserveBuffer(std::string& buffer, std::size_t n);

// The text without leading and trailing white space (as above), read as
// UTF-8. Invalid bytes are never white space.
std::string_view trimSpace(std::string_view text);

// A folder as a user gives it, typed or pasted: trimmed, and without one
// pair of double quotes around it (as a copied path carries them), trimmed
// again inside. Quotes elsewhere stay: they are part of no Windows path.
std::string_view folderArgument(std::string_view text);

// Whether text is a word that every shell takes as it is: ASCII letters
// only, at least one.
bool isPlainWord(std::string_view text);

// text as one literal word of a POSIX shell: in single quotes, each quote
// written as '\'' (close, an escaped quote, open again).
std::string posixShellQuoted(std::string_view text);

// text as one literal PowerShell string: in single quotes, where nothing
// expands; each single-quote character (the ASCII one and U+2018 to U+201B,
// which PowerShell reads as quotes too) is doubled.
std::string powerShellQuoted(std::string_view text);

}  // namespace fm
