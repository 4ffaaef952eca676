#pragma once
// The UI language: the process-wide current language, the language file that
// remembers the user's choice, the start-up choice and the drop-down's rows.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fm::i18n {

inline constexpr std::string_view kEnglish = "en";
inline constexpr std::string_view kSimplifiedChinese = "zh-CN";
inline constexpr std::string_view kTraditionalChinese = "zh-TW";

// currentLang: written on the UI thread, read by every lookup on any thread;
// every read sees one whole code. Empty until start-up sets it.
std::string currentLang();
void setCurrentLang(std::string_view lang);

// The full path of language.txt: AppData joined with "Halvoran", "LIS_Tools"
// and "language.txt"; the empty text when AppData is not set or is empty.
std::string settingsPath();

// Stores currentLang in the language file, creating its folders (0755) and
// the file (0644): exactly the bytes of the code. Failures are ignored.
void saveLang();

// The language to start with: the language file's code if, trimmed of white
// space, it is exactly one of the three codes; otherwise from the user's UI
// language. A file that is missing, unreadable, a folder, or larger than a
// language file can sensibly be counts as holding nothing.
std::string detectLang();

// detectLang's rule on its two inputs: the language file's bytes (no value
// when there is no file or it could not be read) and the UI LANGID.
std::string_view chooseLang(const std::optional<std::string>& fileContent, std::uint16_t uiLangId);

// One row of the language drop-down, in index order.
struct LangChoice {
  std::string_view label;
  std::string_view lang;
};
inline constexpr std::array<LangChoice, 3> kLangChoices = {{
    {"繁體中文", kTraditionalChinese},
    {"English", kEnglish},
    {"简体中文", kSimplifiedChinese},
}};

// The drop-down index of a language; 1 (English) for any other value.
int langIndex(std::string_view lang);

// The language of a drop-down index; English for every index that names no
// row, -1 (no selection) among them.
std::string_view indexLang(std::int64_t index);

}  // namespace fm::i18n
