#include "engine/fonts.h"

#include "platform/utf.h"

namespace fm::engine {

namespace {

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

// The lower-case letter a character maps to where that matters for the
// count: ASCII letters and U+0130; every other character is no letter.
char lowerLetter(const Utf8Char& c) {
  if (!c.valid) return '\0';
  if (c.cp >= 'A' && c.cp <= 'Z') return static_cast<char>(c.cp - 'A' + 'a');
  if (c.cp >= 'a' && c.cp <= 'z') return static_cast<char>(c.cp);
  if (c.cp == 0x0130) return 'i';  // capital I with dot above lowers to i
  return '\0';
}

}  // namespace

bool isXmlEntry(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".xml";
}

std::int64_t referenceCount(std::string_view text) {
  static constexpr std::string_view kWord = "calibri";
  std::int64_t count = 0;
  std::size_t matched = 0;  // letters of kWord matched so far
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char c = decodeUtf8(text, pos);
    pos += c.len;
    const char letter = lowerLetter(c);
    if (letter == kWord[matched]) {
      if (++matched == kWord.size()) {
        ++count;
        matched = 0;
      }
    } else {
      // "calibri" repeats no prefix of itself: a mismatch can only restart
      // with its first letter.
      matched = letter == kWord[0] ? 1 : 0;
    }
  }
  return count;
}

std::string replaceCalibri(std::string_view text) {
  std::string out = replaceAll(text, "Calibri Light", "Arial");
  out = replaceAll(out, "Calibri", "Arial");
  out = replaceAll(out, "calibri light", "Arial");
  return replaceAll(out, "calibri", "Arial");
}

}  // namespace fm::engine
