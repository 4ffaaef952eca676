#pragma once
// UTF-8 inside, UTF-16 only at a system call. These conversions define the
// policy for bad input once for the whole program:
// - UTF-8 to UTF-16: every byte that does not start a valid UTF-8 sequence
//   becomes one U+FFFD (overlong forms, encoded surrogates and code points
//   above U+10FFFF are invalid, byte by byte).
// - UTF-16 to UTF-8: every unpaired surrogate becomes U+FFFD.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fm {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One decoded UTF-8 sequence: its code point and byte length. An invalid
// sequence is reported as valid == false with length 1.
struct Utf8Char {
  char32_t cp = 0;
  std::size_t len = 1;
  bool valid = false;
};

// Decodes the sequence starting at s[pos]; pos must be < s.size().
Utf8Char decodeUtf8(std::string_view s, std::size_t pos);

// Decodes the sequence that ends just before s[end]; end must be > 0.
Utf8Char decodeUtf8Before(std::string_view s, std::size_t end);

bool isValidUtf8(std::string_view s);

void appendUtf8(std::string& out, char32_t cp);

// A zero-terminated UTF-16 copy of a text for a system call (c_str() of the
// result), or no value when the text holds a zero character: the system call
// then receives no text.
std::optional<std::u16string> u16(std::string_view text);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view text);

}  // namespace fm
