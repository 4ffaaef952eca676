/*
 * Keeps the current language code in one shared text and moves it between the language file, the
 * system's UI language and the drop-down's rows. detectLang gathers the file's bytes and the
 * LANGID and leaves the decision to chooseLang. saveLang writes whatever currentLang holds, so
 * setCurrentLang has to come first.
 */
#include "i18n/lang.h"

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/shared_text.h"
#include "platform/text.h"

namespace fm::i18n {

namespace {

// A language file holds a code of at most 5 bytes; a little white space
// around it is fine, a larger file is not a language file.
constexpr std::size_t kMaxLanguageFile = 4096;

constexpr std::uint16_t kLangChinese = 0x04;

// A function-local static is built on first use, so a caller that runs during static
// initialisation still finds it ready.
SharedText& langValue() {
  static SharedText value;
  return value;
}

}  // namespace

std::string currentLang() { return langValue().get(); }

void setCurrentLang(std::string_view lang) { langValue().set(lang); }

std::string settingsPath() {
  const std::optional<std::string> appData = getEnv("AppData");
  if (!appData || appData->empty()) return {};
  return joinPath(*appData, "Halvoran", "LIS_Tools", "language.txt");
}

void saveLang() {
  const std::string path = settingsPath();
  if (path.empty()) return;
  (void)makeDirs(dirName(path));
  (void)writeWholeFile(path, currentLang(), kRecordFileMode);
}

// The result views one of the language constants, not fileContent, so it stays valid after the
// argument is gone.
std::string_view chooseLang(const std::optional<std::string>& fileContent, std::uint16_t uiLangId) {
  if (fileContent) {
    const std::string_view code = trimSpace(*fileContent);
    for (const LangChoice& choice : kLangChoices)
      if (choice.lang == code) return choice.lang;
  }
  // The low ten bits of a LANGID are the primary language. 0x0C04 & 0x3FF is 0x04, so it is
  // Chinese and, being neither 0x0804 nor 0x1004, ends as traditional; 0x0409 gives 0x09 and so
  // English.
  if ((uiLangId & 0x3FF) != kLangChinese) return kEnglish;
  if (uiLangId == 0x0804 || uiLangId == 0x1004) return kSimplifiedChinese;
  return kTraditionalChinese;
}

std::string detectLang() {
  std::optional<std::string> content;
  if (const std::string path = settingsPath(); !path.empty()) {
    if (Result<std::string> read = readWholeFile(path, kMaxLanguageFile)) content = std::move(read).value();
  }
  return std::string(chooseLang(content, userUiLanguage()));
}

int langIndex(std::string_view lang) {
  for (std::size_t i = 0; i < kLangChoices.size(); ++i)
    if (kLangChoices[i].lang == lang) return static_cast<int>(i);
  return 1;
}

std::string_view indexLang(std::int64_t index) {
  // Testing for 0 and 2 by value keeps negative and large indexes away from the array.
  if (index == 0 || index == 2) return kLangChoices[static_cast<std::size_t>(index)].lang;
  return kEnglish;
}

}  // namespace fm::i18n
