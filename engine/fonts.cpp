#include "engine/fonts.h"

#include "platform/utf.h"

namespace fm::engine {

namespace {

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
    char letter;
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      letter = (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : static_cast<char>(byte);
      ++pos;
    } else {
      const Utf8Char c = decodeUtf8(text, pos);
      pos += c.len;
      letter = lowerLetter(c);
    }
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

bool replaceCalibri(std::string_view text, std::string& out) {
  // The four steps in one pass: their matches cannot overlap unless they
  // start at the same place (each holds one c, at its start), where the
  // chain's order takes the longer one first, and an "Arial" put in never
  // completes a match with the text around it.
  static constexpr std::string_view kTail = "alibri";
  out.clear();
  std::size_t copied = 0;
  for (std::size_t hit = text.find(kTail, 1); hit != std::string_view::npos; hit = text.find(kTail, hit + 1)) {
    const std::size_t start = hit - 1;
    const char first = text[start];
    if ((first != 'C' && first != 'c') || start < copied) continue;
    const std::string_view light = first == 'C' ? " Light" : " light";
    std::size_t end = hit + kTail.size();
    if (text.substr(end, light.size()) == light) end += light.size();
    out.append(text.substr(copied, start - copied));
    out.append("Arial");
    copied = end;
    hit = end - 1;
  }
  if (copied == 0) {
    out.clear();
    return false;
  }
  out.append(text.substr(copied));
  return true;
}

std::string replaceCalibri(std::string_view text) {
  std::string out;
  if (!replaceCalibri(text, out)) out.assign(text);
  return out;
}

}  // namespace fm::engine
