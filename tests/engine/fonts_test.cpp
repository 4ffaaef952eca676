/*
 * Checks the three text rules that the font replacement rests on: which archive entries count as
 * XML, how many references to the font a text holds, and what bytes the replacement gives. The
 * first two and part of the third are tables of inputs with their expected results. The
 * replacement is also held against a slower model, which makes one pass for each spelling, on
 * random texts.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/fonts.h"

namespace fm::engine {
namespace {

TEST(Fonts, XmlEntriesByTheirWholeStoredName) {
  const struct {
    const char* name;
    bool xml;
  } cases[] = {
      {"layout.xml", true},       {"docs/Page.XML", true}, {".xml", true},   {"a.XmL", true},
      {"layout.xml.bak", false},  {"dir.xml/", false},     {"xml", false},   {"layout.txt", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isXmlEntry(c.name), c.xml) << c.name;
}

// Occurrences are counted anywhere in the text, without regard to word limits and without overlap.
// After a failed match the search must not skip a possible start: in "ccalibri" the second c
// begins the word, and in "calcalibri" the fourth letter does.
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
      {"CAL\xC4\xB0" "BRI", 1},        // U+0130 lowers to i
      {"cal\xC4\xB1" "bri", 0},        // dotless i is another letter
      {"cal\xFF" "ibri", 0},           // an invalid byte breaks the word
      {"c\xC1\x81libri", 0},           // an overlong A is no letter
      {"\xEF\xBD\x83\xEF\xBD\x81libri", 0},  // full-width letters
      {std::string("C\0a\0l\0i\0b\0r\0i\0", 14), 0},  // UTF-16 text is not read as such
  };
  for (const auto& c : cases) EXPECT_EQ(referenceCount(c.text), c.count) << c.text;
}

// Only two exact spellings take the style word with them. In "Calibri light" the cases are mixed,
// so just the first word is replaced and " light" stays.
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
      {"\xFF\xFE" "Calibri\x80<\xE5\xA0\xB1>", "\xFF\xFE" "Arial\x80<\xE5\xA0\xB1>"},
      {std::string("a\0Calibri\0b", 11), std::string("a\0Arial\0b", 9)},
  };
  for (const auto& c : cases) EXPECT_EQ(replaceCalibri(c.in), c.out) << c.in;
}

// The chain as four passes, one substitution after the other.
std::string chainByPasses(std::string text) {
  // The longer name has to go before its own beginning. With "Calibri" first, "Calibri Light"
  // would become "Arial Light" and the longer pass would find nothing.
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

TEST(Fonts, ReplacementChainEqualsFourPassesOnRandomTexts) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(7);
  const std::string pieces[] = {"Calibri", "calibri", " Light", " light", "C", "c", "alibri", " ", "Arial", "L"};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int n = static_cast<int>(random() % 8);
    for (int i = 0; i < n; ++i) text += pieces[random() % std::size(pieces)];
    ASSERT_EQ(replaceCalibri(text), chainByPasses(text)) << text;
  }
}

}  // namespace
}  // namespace fm::engine
