/*
 * Small text helpers: trimming, joining, quoting for two shells, and buffer growth. Trimming and
 * PowerShell quoting step through whole UTF-8 characters, while the other helpers work on bytes.
 * trimSpace and folderArgument return views into the caller's text, which must outlive them.
 */
#include "platform/text.h"

#include <bit>
#include <limits>

#include "platform/utf.h"

namespace fm {

// Bytes outside A to Z are kept, so UTF-8 sequences survive and the locale plays no part.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  // The size test must come first, or the subtraction would wrap around for a suffix longer than
  // the text.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Invalid UTF-8 stops the trimming at that end. The second loop stops at begin, so an all-blank
// text gives an empty view.
std::string_view trimSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Char c = decodeUtf8(text, begin);
    if (!c.valid || !isWhiteSpace(c.cp)) break;
    begin += c.len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const Utf8Char c = decodeUtf8Before(text, end);
    if (!c.valid || !isWhiteSpace(c.cp)) break;
    end -= c.len;
  }
  return text.substr(begin, end - begin);
}

std::string_view folderArgument(std::string_view text) {
  const std::string_view trimmed = trimSpace(text);
  if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"') {
    return trimSpace(trimmed.substr(1, trimmed.size() - 2));
  }
  return trimmed;
}

bool isPlainWord(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

std::string posixShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // A quotation mark cannot be escaped inside single quotes, so the text is closed, the mark
      // added and the text reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string powerShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = decodeUtf8(text, i);
    const std::size_t length = c.valid ? c.len : 1;
    const std::string_view one = text.substr(i, length);
    quoted += one;
    // PowerShell also takes the curly marks U+2018 to U+201B as single quotes, so they are doubled
    // like the plain one: it's becomes 'it''s'. An invalid byte is copied alone.
    if (c.valid && (c.cp == U'\'' || (c.cp >= 0x2018 && c.cp <= 0x201B))) quoted += one;
    i += length;
  }
  return quoted + "'";
}

void reserveBuffer(std::string& buffer, std::size_t n) {
  if (n <= buffer.capacity()) return;
  // Rounds up to a power of two, 5000 to 8192. Above half the range n is taken as it is, since
  // bit_ceil might have no representable result.
  const std::size_t capacity = n > std::numeric_limits<std::size_t>::max() / 2 ? n : std::bit_ceil(n);
  // An empty buffer gives up its old storage first, so old and new are not held together;
  // otherwise the contents must be copied across.
  if (buffer.empty()) {
    std::string().swap(buffer);
    buffer.reserve(capacity);  // from no capacity: exactly this
    return;
  }
  std::string grown;
  grown.reserve(capacity);
  grown.assign(buffer);
  buffer.swap(grown);
}

}  // namespace fm
