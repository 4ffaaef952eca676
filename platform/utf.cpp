/*
 * Converts between UTF-8 and UTF-16 and checks UTF-8, one code point at a time. Validation, the
 * UTF-16 conversion and the backward step all go through decodeUtf8, so they agree on what is
 * malformed; toUtf8 writes through appendUtf8, which substitutes U+FFFD for what cannot be
 * encoded. The functions share no state.
 */
#include "platform/utf.h"

namespace fm {

namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

Utf8Char decodeUtf8(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  const std::size_t left = s.size() - pos;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // C0 and C1 could only start overlong forms, and F5 and up only values above U+10FFFF, so
  // neither is accepted as a lead byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07u, min = 0x10000;
  } else {
    return {};
  }
  // Must come before the loop, which reads len - 1 further bytes without a bounds check.
  if (left < len) return {};
  for (std::size_t i = 1; i < len; ++i) {
    if (!isContinuation(byte(i))) return {};
    cp = (cp << 6) | (byte(i) & 0x3Fu);
  }
  // min catches overlong forms that the lead byte lets through: E0 80 80 decodes to 0, below
  // 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, len, true};
}

Utf8Char decodeUtf8Before(std::string_view s, std::size_t end) {
  // A sequence is at most 4 bytes: try the longest valid one ending at end.
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    const Utf8Char c = decodeUtf8(s, end - len);
    // The length must match too: for "A" followed by a stray 0x80, the try at length 2 decodes a
    // valid "A" of length 1, which does not reach end.
    if (c.valid && c.len == len) return c;
    if (!isContinuation(static_cast<unsigned char>(s[end - len]))) break;
  }
  return {};
}

bool isValidUtf8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const Utf8Char c = decodeUtf8(s, pos);
    if (!c.valid) return false;
    pos += c.len;
  }
  return true;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::optional<std::u16string> u16(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::u16string out;
  // Enough for any input, as no sequence gives more UTF-16 units than it has bytes.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char c = decodeUtf8(text, pos);
    const char32_t cp = c.valid ? c.cp : kReplacementChar;
    // An invalid result has length 1, so the loop always advances and a cut-off E2 82 gives two
    // U+FFFD.
    pos += c.len;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction: the upper bits 0x3D give D83D, the low ten
      // bits 0x200 give DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string toUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      // Skips the low surrogate just consumed, which would otherwise be read again as unpaired.
      ++i;
    } else {
      appendUtf8(out, u);  // an unpaired surrogate becomes U+FFFD there
    }
  }
  return out;
}

}  // namespace fm
