/*
 * Checks the conversion between UTF-8 and UTF-16 both ways, and the decoding of the character that
 * ends at a given position. Invalid input is replaced by U+FFFD, one for each bad byte on the way
 * to UTF-16 and one for each unpaired surrogate on the way back, while a zero character makes u16
 * give no result.
 */
#include <gtest/gtest.h>

#include "platform/utf.h"

namespace fm {
namespace {

struct U16Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

TEST(Utf, U16ConvertsAndReplacesEachInvalidByte) {
  const U16Case cases[] = {
      {"empty", "", u""},
      {"ascii", "LIS.exe", u"LIS.exe"},
      {"two and three bytes", "\xC2\xB7\xE7\xB9\x81", u"\u00B7\u7E41"},
      {"four bytes to a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
      {"truncated sequence: one per byte", "\xE4\xB8z", u"\uFFFD\uFFFDz"},
      {"truncated at the end", "x\xF0\x9F\x98", u"x\uFFFD\uFFFD\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead bytes", "\xFF\xFE", u"\uFFFD\uFFFD"},
      {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  // In the truncated row E4 announces three bytes but z is no continuation byte, so E4 and B8
  // become one U+FFFD each and z is kept.
  for (const U16Case& c : cases) {
    const std::optional<std::u16string> got = u16(c.utf8);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.utf16) << c.name;
    EXPECT_EQ(got->c_str()[got->size()], u'\0') << c.name;
  }
}

TEST(Utf, U16GivesNothingForATextWithAZeroCharacter) {
  // The explicit length keeps what follows the zero; without it the string would end at "ab".
  EXPECT_FALSE(u16(std::string("ab\0cd", 5)).has_value());
  EXPECT_FALSE(u16(std::string("\0", 1)).has_value());
}

TEST(Utf, ToUtf8ReplacesUnpairedSurrogates) {
  const struct {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"D:\\LIS", "D:\\LIS"},
      {u"\u7E41\u9AD4", "\xE7\xB9\x81\xE9\xAB\x94"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
      {std::u16string(1, char16_t(0xDC00)) + u"x", "\xEF\xBF\xBDx"},
      {std::u16string{char16_t(0xD83D), u'a'},
       "\xEF\xBF\xBD"
       "a"},
      {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  // In the last row a low surrogate stands before a high one: the wrong order makes no pair, so
  // two replacements come out.
  for (const auto& c : cases) EXPECT_EQ(toUtf8(c.utf16), c.utf8);
}

TEST(Utf, ValidTextRoundTrips) {
  const std::string text = "\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 R&D.tpf";
  EXPECT_TRUE(isValidUtf8(text));
  EXPECT_EQ(toUtf8(*u16(text)), text);
  EXPECT_FALSE(isValidUtf8("a\xC0\xAF"));
}

TEST(Utf, DecodeBeforeFindsTheLastCharacter) {
  const std::string text = "a\xE3\x80\x80";
  // Going back from the end passes two continuation bytes to the lead E3, hence length 3; in the
  // last check 80 follows a plain letter and has no lead.
  const Utf8Char last = decodeUtf8Before(text, text.size());
  EXPECT_TRUE(last.valid);
  EXPECT_EQ(last.cp, 0x3000u);
  EXPECT_EQ(last.len, 3u);
  EXPECT_FALSE(decodeUtf8Before("a\x80", 2).valid);
}

}  // namespace
}  // namespace fm
