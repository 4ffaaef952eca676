#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "fontmend/version.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "tests/support/scopes.h"
#include "zip/zip_format.h"

namespace fm::i18n {
namespace {

using test::LangScope;

// One expected length. Bytes are counted, not characters: the two Chinese characters of "fix" take
// three bytes each, hence 6, while "Apply Fix" takes 9.
struct ByteCount {
  const char* lang;
  const char* key;
  std::size_t bytes;
};

// Every text's length in UTF-8 bytes.
constexpr ByteCount kByteCounts[] = {
    {"en", "app", 29},
    {"en", "title", 18},
    {"en", "sub", 33},
    {"en", "brand", 60},
    {"en", "lang", 8},
    {"en", "folder", 26},
    {"en", "hint", 49},
    {"en", "browse", 6},
    {"en", "fix", 9},
    {"en", "restore", 7},
    {"en", "idle", 29},
    {"en", "selected", 61},
    {"en", "footer", 29},
    {"en", "working_fix", 48},
    {"en", "working_restore", 44},
    {"en", "needfolder", 43},
    {"en", "browseTitle", 48},
    {"en", "confirmFix", 254},
    {"en", "confirmRestore", 94},
    {"en", "fixName", 9},
    {"en", "restoreName", 7},
    {"en", "actionFail", 14},
    {"en", "badroot", 83},
    {"en", "badtemplate", 82},
    {"en", "runningFix", 67},
    {"en", "noTemplate", 36},
    {"en", "readFail", 30},
    {"en", "fixFail", 22},
    {"en", "noNeed", 148},
    {"en", "fixDone", 287},
    {"en", "runningRestore", 60},
    {"en", "restoreMismatch", 165},
    {"en", "restoreDone", 111},
    {"en", "lockWait", 84},
    {"en", "virtOn", 241},
    {"en", "virtNote", 184},
    {"en", "virtShadows", 111},
    {"zh-CN", "app", 46},
    {"zh-CN", "title", 16},
    {"zh-CN", "sub", 31},
    {"zh-CN", "brand", 72},
    {"zh-CN", "lang", 6},
    {"zh-CN", "folder", 22},
    {"zh-CN", "hint", 45},
    {"zh-CN", "browse", 15},
    {"zh-CN", "fix", 6},
    {"zh-CN", "restore", 6},
    {"zh-CN", "idle", 33},
    {"zh-CN", "selected", 63},
    {"zh-CN", "footer", 29},
    {"zh-CN", "working_fix", 48},
    {"zh-CN", "working_restore", 39},
    {"zh-CN", "needfolder", 35},
    {"zh-CN", "browseTitle", 47},
    {"zh-CN", "confirmFix", 210},
    {"zh-CN", "confirmRestore", 80},
    {"zh-CN", "fixName", 6},
    {"zh-CN", "restoreName", 6},
    {"zh-CN", "actionFail", 15},
    {"zh-CN", "badroot", 70},
    {"zh-CN", "badtemplate", 74},
    {"zh-CN", "runningFix", 69},
    {"zh-CN", "noTemplate", 36},
    {"zh-CN", "readFail", 26},
    {"zh-CN", "fixFail", 21},
    {"zh-CN", "noNeed", 127},
    {"zh-CN", "fixDone", 265},
    {"zh-CN", "runningRestore", 69},
    {"zh-CN", "restoreMismatch", 154},
    {"zh-CN", "restoreDone", 104},
    {"zh-CN", "lockWait", 78},
    {"zh-CN", "virtOn", 240},
    {"zh-CN", "virtNote", 180},
    {"zh-CN", "virtShadows", 103},
    {"zh-TW", "app", 46},
    {"zh-TW", "title", 16},
    {"zh-TW", "sub", 31},
    {"zh-TW", "brand", 72},
    {"zh-TW", "lang", 6},
    {"zh-TW", "folder", 22},
    {"zh-TW", "hint", 45},
    {"zh-TW", "browse", 15},
    {"zh-TW", "fix", 6},
    {"zh-TW", "restore", 6},
    {"zh-TW", "idle", 33},
    {"zh-TW", "selected", 60},
    {"zh-TW", "footer", 29},
    {"zh-TW", "working_fix", 48},
    {"zh-TW", "working_restore", 39},
    {"zh-TW", "needfolder", 35},
    {"zh-TW", "browseTitle", 47},
    {"zh-TW", "confirmFix", 210},
    {"zh-TW", "confirmRestore", 80},
    {"zh-TW", "fixName", 6},
    {"zh-TW", "restoreName", 6},
    {"zh-TW", "actionFail", 15},
    {"zh-TW", "badroot", 67},
    {"zh-TW", "badtemplate", 68},
    {"zh-TW", "runningFix", 69},
    {"zh-TW", "noTemplate", 36},
    {"zh-TW", "readFail", 26},
    {"zh-TW", "fixFail", 21},
    {"zh-TW", "noNeed", 130},
    {"zh-TW", "fixDone", 265},
    {"zh-TW", "runningRestore", 69},
    {"zh-TW", "restoreMismatch", 154},
    {"zh-TW", "restoreDone", 104},
    {"zh-TW", "lockWait", 81},
    {"zh-TW", "virtOn", 249},
    {"zh-TW", "virtNote", 192},
    {"zh-TW", "virtShadows", 109},
};

TEST(Catalogue, EveryTextHasItsLengthInBytes) {
  // 37 keys in three languages. The fixed total catches a row dropped by accident; a text without
  // a row, such as cli_help, is not measured here.
  ASSERT_EQ(std::size(kByteCounts), 111u);
  for (const ByteCount& c : kByteCounts) {
    // lookup falls back to English, so a missing translation shows up as a wrong length wherever
    // the two lengths differ: "fix" missing from zh-CN would give 9 instead of 6.
    EXPECT_EQ(lookup(catalogue(), c.lang, c.key).size(), c.bytes) << c.lang << " " << c.key;
  }
}

// The program's own words, which the documents follow (the glossary in
// docs/developing.md):
// 模板, 帳戶 and 寫法 in Traditional Chinese, “” and 创建 in Simplified
// Chinese (the one 建立 is in the window's fixDone text as given).
TEST(Catalogue, ChineseTextsUseTheGlossarysWords) {
  // Index 2 is taken to be zh-TW and index 1 below to be zh-CN; reordering the catalogue would
  // check the wrong words against each language.
  for (const Entry& entry : catalogue()[2].entries) {
    for (const char* word : {"範本", "帳號", "拼寫"}) {
      EXPECT_EQ(entry.text.find(word), std::string_view::npos) << "zh-TW " << entry.key << ": " << word;
    }
  }
  for (const Entry& entry : catalogue()[1].entries) {
    for (const char* word : {"「", "」", "範本"}) {
      EXPECT_EQ(entry.text.find(word), std::string_view::npos) << "zh-CN " << entry.key << ": " << word;
    }
    // The one text allowed to keep this word; the words in the list above are still refused in it.
    if (entry.key != "fixDone") {
      EXPECT_EQ(entry.text.find("建立"), std::string_view::npos) << entry.key;
    }
  }
}

TEST(Catalogue, LineBreakForms) {
  const char* const crlfKeys[] = {"noNeed",          "noNeedLeftAlone", "noNeedUtf16",
                                  "noNeedAfterUndo", "fixDone",         "restoreDone"};
  const char* const lfKeys[] = {
      "confirmFix",     "confirmRestore",   "actionFail",        "restoreMismatch",
      "cli_usage",      "cli_help",         "cli_leftAloneNote", "virtOn",
      "undoPending",    "undoIncomplete",   "undoPendingDenied", "undoPendingUnreadable",
      "restoreNotBack", "rewriteNotProven", "copyNotProven",     "manifestNotProven"};
  for (const LanguageTable& table : catalogue()) {
    for (const Entry& entry : table.entries) {
      const std::string_view text = entry.text;
      const bool crlf = std::find_if(std::begin(crlfKeys), std::end(crlfKeys),
                                     [&](const char* k) { return entry.key == k; }) != std::end(crlfKeys);
      const bool lf = std::find_if(std::begin(lfKeys), std::end(lfKeys),
                                   [&](const char* k) { return entry.key == k; }) != std::end(lfKeys);
      std::size_t lineFeeds = 0, bareLineFeeds = 0, returns = 0;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') ++returns;
        if (text[i] != '\n') continue;
        ++lineFeeds;
        if (i == 0 || text[i - 1] != '\r') ++bareLineFeeds;
      }
      const std::string where = std::string(table.lang) + " " + std::string(entry.key);
      if (crlf) {
        EXPECT_GT(lineFeeds, 0u) << where;
        EXPECT_EQ(bareLineFeeds, 0u) << where;
        EXPECT_EQ(returns, lineFeeds) << where;
      } else if (lf) {
        EXPECT_GT(lineFeeds, 0u) << where;
        EXPECT_EQ(returns, 0u) << where;
      } else {
        EXPECT_EQ(lineFeeds + returns, 0u) << where;
      }
    }
  }
}

TEST(Catalogue, ActionNamesEqualTheButtonTextsAndTheFooterIsShared) {
  // The footer names the version of the build (the project's VERSION): a
  // dotted number of three parts, after two spaces and a "v".
  const auto dotted = [](std::string_view v) {
    int parts = 0;
    for (std::size_t at = 0; at <= v.size(); ++parts) {
      const std::size_t dot = std::min(v.find('.', at), v.size());
      const std::string_view digits = v.substr(at, dot - at);
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
      at = dot + 1;
    }
    return parts == 3;
  };
  EXPECT_TRUE(dotted(kVersion)) << kVersion;
  for (const char* lang : {"en", "zh-CN", "zh-TW"}) {
    EXPECT_EQ(lookup(catalogue(), lang, "fixName"), lookup(catalogue(), lang, "fix")) << lang;
    EXPECT_EQ(lookup(catalogue(), lang, "restoreName"), lookup(catalogue(), lang, "restore")) << lang;
    EXPECT_EQ(lookup(catalogue(), lang, "footer"), "Halvoran LIS Fontmend  v" + std::string(kVersion))
        << lang;
  }
}

// The command line's texts are there in every language, none left in English.
TEST(Catalogue, TheCommandLineTextsAreTranslated) {
  std::size_t cliKeys = 0;
  for (const Entry& english : catalogue()[0].entries) {
    // rfind with position 0 can match only at the start, so this keeps just the keys that begin
    // with cli_.
    if (english.key.rfind("cli_", 0) != 0) continue;
    ++cliKeys;
    for (const char* lang : {"zh-CN", "zh-TW"}) {
      // Catches both an English text copied into a Chinese table and a key missing there, since
      // the fallback would return the English text for it.
      EXPECT_NE(lookup(catalogue(), lang, english.key), english.text) << lang << " " << english.key;
    }
  }
  // Without a lower bound the test would pass with nothing checked if the cli_ prefix were ever
  // changed.
  EXPECT_GE(cliKeys, 30u);
}

// Every format error of the archive reader, by its kind, is given in each
// language, also inside another message said in that language.
TEST(Catalogue, ArchiveErrorsAreGivenInTheLanguage) {
  const struct {
    Error error;
    const char* key;
  } kinds[] = {
      {zip::zipError(zip::ZipError::kFormat), "zip_format"},
      {zip::zipError(zip::ZipError::kCommentLength), "zip_commentLength"},
      {zip::zipError(zip::ZipError::kAlgorithm), "zip_algorithm"},
      {zip::zipError(zip::ZipError::kChecksum), "zip_checksum"},
      {zip::zipError(zip::ZipError::kUnexpectedEof), "zip_eof"},
      {zip::zipError(zip::ZipError::kExtraTooLong), "zip_extraTooLong"},
  };
  for (const auto& k : kinds) {
    EXPECT_EQ(lookup(catalogue(), "en", k.key), i18n::say(k.error)) << k.key;
    for (const char* lang : {"en", "zh-CN", "zh-TW"}) {
      EXPECT_EQ(i18n::say(Message(Kind::readFail, {"a (1).tpf", k.error}), lang),
                fill(lookup(catalogue(), lang, "readFail"), {"a (1).tpf", lookup(catalogue(), lang, k.key)}))
          << lang << " " << k.key;
    }
  }
  // Those with a value.
  for (const char* lang : {"en", "zh-CN", "zh-TW"}) {
    EXPECT_EQ(
        i18n::say(Message(Kind::readFail, {"a.tpf", zip::entryTooLarge("photo (2).bin", 1073741825)}), lang),
        fill(lookup(catalogue(), lang, "readFail"),
             {"a.tpf", fill(lookup(catalogue(), lang, "zip_tooLarge"), {"photo (2).bin", 1073741825})}))
        << lang;
    EXPECT_EQ(i18n::say(zip::flateError(77), lang), fill(lookup(catalogue(), lang, "zip_flate"), {77}))
        << lang;
  }
}

TEST(Catalogue, TrFollowsCurrentLangWithEnglishFallback) {
  const struct {
    const char* lang;
    const char* fix;
  } cases[] = {
      {"zh-TW", "\xE4\xBF\xAE\xE6\xAD\xA3"},  // 修正
      {"zh-CN", "\xE4\xBF\xAE\xE5\xA4\x8D"},  // 修复
      {"en", "Apply Fix"},
      {"fr", "Apply Fix"},
      {"ZH-TW", "Apply Fix"},
      {"", "Apply Fix"},
  };
  for (const auto& c : cases) {
    LangScope scope(c.lang);
    EXPECT_EQ(tr(Key::fix), c.fix) << c.lang;
    // The language asked for wins over currentLang.
    LangScope other(std::string_view(c.lang) == "zh-TW" ? "en" : "zh-TW");
    EXPECT_EQ(tr(Key::fix, c.lang), c.fix) << c.lang;
  }
  LangScope scope("de");
  for (const Entry& entry : catalogue()[0].entries) {
    const std::optional<Key> key = findKey(entry.key);
    ASSERT_TRUE(key) << entry.key;
    EXPECT_EQ(tr(*key), entry.text);
  }
}

// Key::NAME compiles only for a key of the list; findKey is the same test at
// run time: every key is found under its own name, and a text that is not
// exactly a key (another case, a space, a prefix, empty) is not.
constexpr bool everyKeyFoundByName() {
  for (const std::string_view name : kKeys) {
    const std::optional<Key> key = findKey(name);
    if (!key || nameOf(*key) != name) return false;
  }
  return true;
}
static_assert(everyKeyFoundByName());
static_assert(nameOf(Key::fix) == "fix" && Key::fix != Key::restore);
static_assert(findKey("fix") == Key::fix);
static_assert(!findKey("noSuchKey") && !findKey("Fix") && !findKey("fix ") && !findKey("fi") && !findKey(""));

// The real tables all hold the same keys and so cannot show this case; here zh-TW lacks "badroot"
// and zh-CN has no table at all, and both get the English text.
TEST(Catalogue, LookupFallsBackToEnglishForAMissingKey) {
  const Entry english[] = {{"badroot", "LIS.exe was not found."}, {"fix", "Apply Fix"}};
  const Entry chinese[] = {{"fix", "\xE4\xBF\xAE\xE6\xAD\xA3"}};
  const LanguageTable partial[] = {{"en", english}, {"zh-TW", chinese}};
  EXPECT_EQ(lookup(partial, "zh-TW", "fix"), "\xE4\xBF\xAE\xE6\xAD\xA3");
  EXPECT_EQ(lookup(partial, "zh-TW", "badroot"), "LIS.exe was not found.");
  EXPECT_EQ(lookup(partial, "zh-CN", "badroot"), "LIS.exe was not found.");
  EXPECT_EQ(lookup(partial, "zh-TW", "missing"), "");
  // English is the only fallback. Without its table the result is empty, even though the Chinese
  // table holds the key.
  const LanguageTable noEnglish[] = {{"zh-TW", chinese}};
  EXPECT_EQ(lookup(noEnglish, "en", "fix"), "");
}

TEST(Fill, PlaceholdersAreFilledInOrderInOnePass) {
  const std::string fixDone(lookup(catalogue(), "en", "fixDone"));
  const std::string filled = fill(fixDone, {12});
  const std::size_t at = fixDone.find("%d");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(filled, fixDone.substr(0, at) + "12" + fixDone.substr(at + 2));

  const std::string failed = fill(lookup(catalogue(), "en", "actionFail"),
                                  {lookup(catalogue(), "en", "restoreName"), Error::detail("copy failed")});
  EXPECT_EQ(failed, "Restore failed:\n\ncopy failed");

  EXPECT_EQ(fill("Failed to read template %s: %v", {"R%d.tpf", Error::detail("zip: %s")}),
            "Failed to read template R%d.tpf: zip: %s");
  EXPECT_EQ(fill("%d|%d|%d", {0, -42, 2147483647}), "0|-42|2147483647");
  EXPECT_EQ(fill("no placeholders", {}), "no placeholders");
  EXPECT_EQ(fill("%s and %s", {"one"}), "one and %s");
}

}  // namespace
}  // namespace fm::i18n
