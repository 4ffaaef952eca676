#include "engine/chain/fonts.h"

#include <bit>
#include <cstring>

#include "engine/chain/spellings.h"
#include "platform/text.h"

namespace fm::engine {

namespace {

// The reference count reads eight bytes as one little-endian word.
static_assert(std::endian::native == std::endian::little);

// The matchers below are written for the words of spellings.h as they are:
// a reference word that starts with its only c; the chain's spellings that
// word with a capital or a small c, each also followed by its " Light" (in
// the letter case of its c), the longer one first; every spelling longer
// than what replaces it. A change of the table that breaks one of these
// stops the build here.
constexpr bool holds(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }
constexpr std::string_view kTail = kReferenceWord.substr(1);                            // "alibri"
constexpr std::string_view kCapital = kChainSpellings[1];                               // "Calibri"
constexpr std::string_view kSmall = kChainSpellings[3];                                 // "calibri"
constexpr std::string_view kCapitalLight = kChainSpellings[0].substr(kCapital.size());  // " Light"
constexpr std::string_view kSmallLight = kChainSpellings[2].substr(kSmall.size());      // " light"
static_assert(kReferenceWord[0] == 'c' && !holds(kTail, 'c') && !holds(kTail, 'C'));
static_assert(kCapital[0] == 'C' && kCapital.substr(1) == kTail);
static_assert(kSmall[0] == 'c' && kSmall.substr(1) == kTail);
static_assert(kChainSpellings[0].starts_with(kCapital) && kChainSpellings[2].starts_with(kSmall));
static_assert(!kCapitalLight.empty() && !kSmallLight.empty() && !holds(kCapitalLight, 'c') &&
              !holds(kCapitalLight, 'C') && !holds(kSmallLight, 'c') && !holds(kSmallLight, 'C'));
static_assert(kArial.size() < kCapital.size() && !holds(kArial, 'c') && !holds(kArial, 'C'));
// chainReplacementCount finds a spelling by its only b.
constexpr std::size_t kB = kReferenceWord.find('b');
static_assert(kB != std::string_view::npos && kB == kReferenceWord.rfind('b') && kB > 0);

// The length of the rest of the word ("alibri") at pos, or 0 when it is not
// there: each letter in either case, and U+0130 (C4 B0), which lowers to i,
// for an i. Other bytes, invalid or not, never lower to these letters.
std::size_t restOfWord(std::string_view text, std::size_t pos) {
  const std::size_t start = pos;
  for (const char letter : kTail) {
    if (pos >= text.size()) return 0;
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80 && static_cast<char>(byte | 0x20) == letter) {
      ++pos;
    } else if (letter == 'i' && byte == 0xC4 && pos + 1 < text.size() &&
               static_cast<unsigned char>(text[pos + 1]) == 0xB0) {
      pos += 2;
    } else {
      return 0;
    }
  }
  return pos - start;
}

}  // namespace

bool isXmlEntry(std::string_view name) { return endsWith(asciiLower(name), ".xml"); }

std::int64_t referenceCount(std::string_view text) {
  // In UTF-8 an ASCII byte is always a character of its own, and nothing but
  // C lowers to c, so a word can only start at a c or C byte; from there the
  // rest must follow. Eight bytes at a time are tested for a c or C (a byte
  // that is one of the two becomes 0x63 when 0x20 is set in it), so that the
  // bytes between candidates cost a few operations per eight.
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::int64_t count = 0;
  std::size_t pos = 0;
  while (pos < size) {
    if (pos + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, data + pos, 8);
      const std::uint64_t diff = (word | (kOnes * 0x20)) ^ (kOnes * 'c');
      // The lowest byte flagged here is the first c or C among the eight
      // (higher flags may be false); none flagged: skip all eight.
      const std::uint64_t found = (diff - kOnes) & ~diff & kHighs;
      if (found == 0) {
        pos += 8;
        continue;
      }
      pos += static_cast<std::size_t>(std::countr_zero(found)) / 8;
    }
    if ((static_cast<unsigned char>(data[pos]) | 0x20) != 'c') {
      ++pos;
      continue;
    }
    const std::size_t rest = restOfWord(text, pos + 1);
    if (rest != 0) ++count;
    pos += 1 + rest;
  }
  return count;
}

TextForm textForm(std::string_view text) {
  if (text.size() < 2) return TextForm::kBytes;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  const unsigned char second = static_cast<unsigned char>(text[1]);
  if ((first == 0xFF && second == 0xFE) || (first == '<' && second == 0)) return TextForm::kUtf16Le;
  if ((first == 0xFE && second == 0xFF) || (first == 0 && second == '<')) return TextForm::kUtf16Be;
  return TextForm::kBytes;
}

std::int64_t utf16ReferenceCount(std::string_view text, TextForm form) {
  if (form == TextForm::kBytes) return 0;
  const bool little = form == TextForm::kUtf16Le;
  const std::size_t units = text.size() / 2;
  // The unit at i lower-cased, as the letter it is among a-z, or 0: of the
  // characters beyond ASCII only U+0130 lowers to one of them (i).
  const auto letter = [&](std::size_t i) -> char {
    const unsigned char a = static_cast<unsigned char>(text[2 * i]);
    const unsigned char b = static_cast<unsigned char>(text[2 * i + 1]);
    const unsigned unit = little ? (a | (b << 8)) : ((a << 8) | b);
    if (unit >= 'A' && unit <= 'Z') return static_cast<char>(unit | 0x20);
    if (unit >= 'a' && unit <= 'z') return static_cast<char>(unit);
    return unit == 0x130 ? 'i' : '\0';
  };
  std::int64_t count = 0;
  for (std::size_t i = 0; i + kReferenceWord.size() <= units;) {
    std::size_t n = 0;
    while (n < kReferenceWord.size() && letter(i + n) == kReferenceWord[n]) ++n;
    if (n == kReferenceWord.size()) {
      ++count;
      i += n;
    } else {
      ++i;
    }
  }
  return count;
}

std::int64_t chainReplacementCount(std::string_view text) {
  // Found by their b, the rarest of their letters in layout texts; two
  // occurrences of the word never overlap.
  std::int64_t count = 0;
  for (std::size_t b = text.find('b', kB); b != std::string_view::npos; b = text.find('b', b + 1)) {
    const std::string_view word = text.substr(b - kB, kCapital.size());
    if (word == kCapital || word == kSmall) {
      ++count;
      b += kCapital.size() - kB - 1;
    }
  }
  return count;
}

namespace {

// The four steps of the chain in one pass: their matches cannot overlap
// unless they start at the same place (each holds one c, at its start),
// where the chain's order takes the longer one first, and an "Arial" put in
// never completes a match with the text around it. Hands each run of text
// between matches to keep, and each match's place to replace; gives whether
// there was one.
template <class Keep, class Replace>
bool forEachMatch(std::string_view text, Keep&& keep, Replace&& replace) {
  std::size_t copied = 0;
  for (std::size_t hit = text.find(kTail, 1); hit != std::string_view::npos;
       hit = text.find(kTail, hit + 1)) {
    const std::size_t start = hit - 1;
    const char first = text[start];
    if ((first != 'C' && first != 'c') || start < copied) continue;
    const std::string_view light = first == 'C' ? kCapitalLight : kSmallLight;
    std::size_t end = hit + kTail.size();
    if (text.substr(end, light.size()) == light) end += light.size();
    keep(copied, start - copied);
    replace();
    copied = end;
    hit = end - 1;
  }
  if (copied == 0) return false;
  keep(copied, text.size() - copied);
  return true;
}

}  // namespace

bool replaceCalibri(std::string_view text, std::string& out) {
  out.clear();
  reserveBuffer(out, text.size());  // the result is never longer
  const bool changed = forEachMatch(
      text, [&](std::size_t from, std::size_t n) { out.append(text.substr(from, n)); },
      [&] { out.append(kArial); });
  if (!changed) out.clear();
  return changed;
}

bool replaceCalibriInPlace(std::string& text) {
  // Every match is longer than "Arial", so the text written never reaches
  // past the match being replaced, ahead of which the pass still reads.
  char* const data = text.data();
  std::size_t written = 0;
  const bool changed = forEachMatch(
      text,
      [&](std::size_t from, std::size_t n) {
        std::memmove(data + written, data + from, n);
        written += n;
      },
      [&] {
        std::memcpy(data + written, kArial.data(), kArial.size());
        written += kArial.size();
      });
  if (changed) text.resize(written);
  return changed;
}

bool chainMayChange(std::string_view text) { return text.find(kTail) != std::string_view::npos; }

std::string replaceCalibri(std::string_view text) {
  std::string out;
  if (!replaceCalibri(text, out)) out.assign(text);
  return out;
}

}  // namespace fm::engine
