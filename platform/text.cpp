#include "platform/text.h"

#include <bit>
#include <limits>

#include "platform/utf.h"

namespace fm {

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
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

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

void reserveBuffer(std::string& buffer, std::size_t n) {
  if (n <= buffer.capacity()) return;
  const std::size_t capacity = n > std::numeric_limits<std::size_t>::max() / 2 ? n : std::bit_ceil(n);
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
