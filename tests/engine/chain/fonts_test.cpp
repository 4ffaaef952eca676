#include <gtest/gtest.h>

#include <random>

#include "engine/chain/fonts.h"
#include "platform/utf.h"

namespace fm::engine {
namespace {

TEST(Fonts, XmlEntriesByTheirWholeStoredName) {
  const struct {
    const char* name;
    bool xml;
  } cases[] = {
      {"layout.xml", true}, {"docs/Page.XML", true},   {".xml", true},
      {"a.XmL", true},      {"layout.xml.bak", false}, {"dir.xml/", false},
      {"xml", false},       {"layout.txt", false},     {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isXmlEntry(c.name), c.xml) << c.name;
}

TEST(Fonts, ReferenceCountLowersBySimpleMapping) {
  const struct {
    std::string text;
    std::int64_t count;
  } cases[] = {
      {"", 0},
      {"CALIBRI", 1},
      {"<font name=\"Calibri\"/><font name=\"CALIBRI\"/>", 2},
      {"Calibri Light", 1},
      {"calibricalibri", 2},
      {"ccalibri", 1},
      {"calcalibri", 1},
      {"CAL\xC4\xB0"
       "BRI",
       1},  // U+0130 lowers to i
      {"cal\xC4\xB1"
       "bri",
       0},  // dotless i is another letter
      {"cal\xFF"
       "ibri",
       0},                                            // an invalid byte breaks the word
      {"c\xC1\x81libri", 0},                          // an overlong A is no letter
      {"\xEF\xBD\x83\xEF\xBD\x81libri", 0},           // full-width letters
      {std::string("C\0a\0l\0i\0b\0r\0i\0", 14), 0},  // UTF-16 text is not read as such
  };
  for (const auto& c : cases) EXPECT_EQ(referenceCount(c.text), c.count) << c.text;
}

TEST(Fonts, ReplacementChainWorksOnBytes) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Calibri Light", "Arial"},
      {"Calibri Lighter", "Arialer"},
      {"Calibri light", "Arial light"},
      {"calibri Light", "Arial Light"},
      {"calibri light", "Arial"},
      {"CalibriX", "ArialX"},
      {"Calibri and CALIBRI", "Arial and CALIBRI"},
      {"CALIBRI", "CALIBRI"},
      {"\xFF\xFE"
       "Calibri\x80<\xE5\xA0\xB1>",
       "\xFF\xFE"
       "Arial\x80<\xE5\xA0\xB1>"},
      {std::string("a\0Calibri\0b", 11), std::string("a\0Arial\0b", 9)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replaceCalibri(c.in), c.out) << c.in;
    std::string inPlace = c.in;
    EXPECT_EQ(replaceCalibriInPlace(inPlace), c.in != c.out) << c.in;
    EXPECT_EQ(inPlace, c.out) << c.in;
  }
}

// The chain as four passes, one substitution after the other.
std::string chainByPasses(std::string text) {
  for (const std::string from : {"Calibri Light", "Calibri", "calibri light", "calibri"}) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
      out += text.substr(pos, hit - pos) + "Arial";
    }
    text = out + text.substr(pos);
  }
  return text;
}

// Also when the chain works in the text itself.
TEST(Fonts, ReplacementChainEqualsFourPassesOnRandomTexts) {
  std::mt19937 random(7);
  const std::string pieces[] = {"Calibri", "calibri", " Light", " light", "C",
                                "c",       "alibri",  " ",      "Arial",  "L"};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int n = static_cast<int>(random() % 8);
    for (int i = 0; i < n; ++i) text += pieces[random() % std::size(pieces)];
    const std::string expected = chainByPasses(text);
    ASSERT_EQ(replaceCalibri(text), expected) << text;
    std::string inPlace = text;
    ASSERT_EQ(replaceCalibriInPlace(inPlace), expected != text) << text;
    ASSERT_EQ(inPlace, expected) << text;
  }
}

// The count by its definition: the text lowered character by character
// (A-Z and U+0130; invalid bytes stand for themselves), then the word counted.
std::int64_t countByDefinition(const std::string& text) {
  std::u32string lowered;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char c = decodeUtf8(text, pos);
    pos += c.len;
    char32_t cp = c.valid ? c.cp : 0xDC00 + static_cast<unsigned char>(text[pos - 1]);
    if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    if (cp == 0x0130) cp = 'i';
    lowered += cp;
  }
  std::int64_t count = 0;
  for (std::size_t hit = 0; (hit = lowered.find(U"calibri", hit)) != std::u32string::npos; hit += 7) ++count;
  return count;
}

TEST(Fonts, ReferenceCountEqualsItsDefinitionOnRandomTexts) {
  std::mt19937 random(11);
  // Runs without a c of up to seven bytes move the words across the
  // counter's eight-byte steps; bytes that differ from c or C in one bit
  // (E3, 03, 23, 43 | 80) must not be taken for them.
  const std::string pieces[] = {"c",   "C",       "al",   "AL",   "i",        "I",       "\xC4\xB0", "bri",
                                "BR",  "\xC4",    "\xB0", "\xFF", "\xC1\x81", "calibri", "CALIBRI",  " ",
                                "xyz", "0123456", "\xE3", "\x03", "\x23",     "\xC3",    "\x80"};
  for (int round = 0; round < 40000; ++round) {
    std::string text;
    const int n = static_cast<int>(random() % 16);
    for (int i = 0; i < n; ++i) text += pieces[random() % std::size(pieces)];
    ASSERT_EQ(referenceCount(text), countByDefinition(text)) << text;
  }
}

TEST(Fonts, ChainReplacementsAreTheExactWordsOnly) {
  const struct {
    std::string text;
    std::int64_t replacements;
  } cases[] = {
      {"", 0},
      {"Calibri Light, Calibri, calibri light, calibri", 4},
      {"CALIBRI Calibri calibrI cAlibri", 1},
      {"CAL\xC4\xB0"
       "BRI",
       0},
      {"calibricalibri", 2},
      {"Calibri Lighter", 1},
      {"alibri bri b", 0},
      {"Calibr", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(chainReplacementCount(c.text), c.replacements) << c.text;
}

// The references the rewrite leaves alone, by their definition: the
// reference count of the text after the chain.
TEST(Fonts, ReferencesLeftAloneEqualTheCountAfterTheChainOnRandomTexts) {
  std::mt19937 random(13);
  const std::string pieces[] = {"Calibri", "calibri", "CALIBRI", "C",        "c",     "al",
                                "AL",      "ibri",    "i",       "\xC4\xB0", "bri",   "b",
                                " Light",  " light",  "\xC4",    "\xFF",     "Arial", " "};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int n = static_cast<int>(random() % 10);
    for (int i = 0; i < n; ++i) text += pieces[random() % std::size(pieces)];
    ASSERT_EQ(referenceCount(text) - chainReplacementCount(text), countByDefinition(chainByPasses(text)))
        << text;
  }
}

// A text as UTF-16 code units in either byte order.
std::string utf16(std::u16string_view units, bool little) {
  std::string bytes;
  for (const char16_t unit : units) {
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += little ? low : high;
    bytes += little ? high : low;
  }
  return bytes;
}

// An entry text in UTF-16 is told by its first two bytes and its references
// are counted decoded, by the same lowering as the count of bytes; the same
// text in either byte order counts the same.
TEST(Fonts, Utf16TextsAreToldByTheirStartAndCountedDecoded) {
  const struct {
    const char* name;
    std::u16string text;
    bool markless;  // told without a byte-order mark: starts with "<"
    std::int64_t count;
  } cases[] = {
      {"with a mark", u"\uFEFF<font name=\"Calibri\"/>", false, 1},
      {"without a mark", u"<font name=\"Calibri Light\"/><font name=\"CALIBRI\"/>", true, 2},
      {"naming nothing", u"\uFEFF<font name=\"Arial\"/>", false, 0},
      {"U+0130 lowers to i", u"<f n=\"CAL\u0130BRI\"/>", true, 1},
      {"dotless i is another letter", u"<f n=\"cal\u0131bri\"/>", true, 0},
      {"a wide letter is no ASCII one", u"<f n=\"\uFF43alibri\"/>", true, 0},
      {"a letter's low byte in a wider unit", u"<f n=\"\u0143alibri\"/>", true, 0},
      {"a surrogate whose low byte is a c",
       u"<\xD83D\xDC63"
       u"alibri calibri/>",
       true, 1},
      {"no overlap, back to back", u"<calibricalibriccalibri", true, 3},
  };
  for (const auto& c : cases) {
    for (const bool little : {true, false}) {
      const std::string bytes = utf16(c.text, little);
      const TextForm form = little ? TextForm::kUtf16Le : TextForm::kUtf16Be;
      EXPECT_EQ(textForm(bytes), form) << c.name << (little ? " (LE)" : " (BE)");
      EXPECT_EQ(utf16ReferenceCount(bytes, form), c.count) << c.name << (little ? " (LE)" : " (BE)");
      // A lone last byte is no unit.
      EXPECT_EQ(utf16ReferenceCount(bytes + "c", form), c.count) << c.name;
      // Read in the wrong byte order, no letter is one.
      EXPECT_EQ(utf16ReferenceCount(bytes, little ? TextForm::kUtf16Be : TextForm::kUtf16Le), 0) << c.name;
    }
    EXPECT_EQ(c.markless, c.text[0] == u'<') << c.name;
  }
  // Texts read as bytes: UTF-8 (with or without its own mark), too short to
  // tell, a zero byte after anything but "<".
  for (const std::string& text :
       {std::string("<font name=\"Calibri\"/>"), std::string("\xEF\xBB\xBF<f n=\"Calibri\"/>"),
        std::string("<"), std::string(), std::string("a\0C\0a\0l\0", 8), std::string("\xFF\xFF"),
        std::string("\0\0", 2)}) {
    EXPECT_EQ(textForm(text), TextForm::kBytes) << text;
    EXPECT_EQ(utf16ReferenceCount(text, TextForm::kBytes), 0) << text;
  }
}

}  // namespace
}  // namespace fm::engine
