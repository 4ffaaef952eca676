#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "i18n/lang.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tests/support/scopes.h"
#include "tests/support/temp_dir.h"

namespace fm::i18n {
namespace {

using test::LangScope;

// Points AppData at a value for one test and restores it afterwards.
struct AppDataScope : test::EnvScope {
  explicit AppDataScope(std::optional<std::string> value) : EnvScope("AppData", std::move(value)) {}
};

constexpr std::uint16_t kEnUs = 0x0409, kZhCn = 0x0804, kZhSg = 0x1004, kZhTw = 0x0404, kZhHk = 0x0C04,
                        kZhMo = 0x1404, kJaJp = 0x0411;

TEST(Lang, ChooseLangFromFileContentAndUiLanguage) {
  const struct {
    std::optional<std::string> file;
    std::uint16_t ui;
    const char* expected;
  } cases[] = {
      // A saved code, trimmed of Unicode white space, wins over the UI language.
      {"zh-TW\r\n", kEnUs, "zh-TW"},
      {"  en  ", kZhCn, "en"},
      {"zh-CN", kZhTw, "zh-CN"},
      {"\xE3\x80\x80zh-CN\xC2\xA0\t", kEnUs, "zh-CN"},
      // Anything else leaves the choice to the UI language.
      {"ZH-TW", kEnUs, "en"},
      {"zh-tw", kZhCn, "zh-CN"},
      {"EN", kZhTw, "zh-TW"},
      {"zh_CN", kEnUs, "en"},
      {"zh", kZhHk, "zh-TW"},
      {"English", kZhCn, "zh-CN"},
      {"", kZhCn, "zh-CN"},
      {"\xEF\xBB\xBFzh-CN", kEnUs, "en"},
      {"en\nzh-CN", kZhTw, "zh-TW"},
      {std::string("en\0", 3), kZhTw, "zh-TW"},
      {std::string("\x00\xFF\xFE\x01", 4), kEnUs, "en"},
      {std::nullopt, kZhCn, "zh-CN"},
      // The UI language: Chinese of the PRC and Singapore is Simplified, every
      // other Chinese Traditional, everything else English.
      {std::nullopt, kZhSg, "zh-CN"},
      {std::nullopt, kZhTw, "zh-TW"},
      {std::nullopt, kZhHk, "zh-TW"},
      {std::nullopt, kZhMo, "zh-TW"},
      {std::nullopt, 0x7C04, "zh-TW"},  // Chinese (Traditional), neutral
      {std::nullopt, 0x0004, "zh-TW"},
      {std::nullopt, kEnUs, "en"},
      {std::nullopt, kJaJp, "en"},
      {std::nullopt, 0x0C09, "en"},              // English (Australia)
      {std::nullopt, 0x0804 | 0x8000, "zh-TW"},  // Chinese by its low 10 bits, no listed sub-language
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chooseLang(c.file, c.ui), c.expected)
        << (c.file ? *c.file : "(no file)") << " ui=" << std::hex << c.ui;
  }
}

TEST(Lang, SettingsPathJoinsAppData) {
  {
    AppDataScope scope(std::string("C:\\Users\\lab\\AppData\\Roaming\\"));
    EXPECT_EQ(settingsPath(), "C:\\Users\\lab\\AppData\\Roaming\\Halvoran\\LIS_Tools\\language.txt");
  }
  {
    AppDataScope scope(std::string(""));
    EXPECT_EQ(settingsPath(), "");
  }
  {
    AppDataScope scope(std::nullopt);
    EXPECT_EQ(settingsPath(), "");
  }
}

TEST(Lang, SaveLangWritesExactlyTheCode) {
  test::TempDir dir;
  AppDataScope scope(dir.path());
  const std::string file = dir / "Halvoran\\LIS_Tools\\language.txt";
  for (const char* lang : {"zh-CN", "en", "zh-TW"}) {
    LangScope current(lang);
    saveLang();
    EXPECT_EQ(test::readFile(file), lang);
  }
}

TEST(Lang, SaveLangFailsSilently) {
  test::TempDir dir;
  LangScope current("zh-CN");
  {
    // A file stands where the folder should be.
    test::writeFile(dir / "Halvoran", "not a folder");
    AppDataScope scope(dir.path());
    saveLang();
    EXPECT_EQ(test::readFile(dir / "Halvoran"), "not a folder");
  }
  {
    AppDataScope scope(std::nullopt);
    saveLang();  // nothing to write to
  }
}

TEST(Lang, DetectLangReadsTheSavedChoice) {
  test::TempDir dir;
  AppDataScope scope(dir.path());
  const std::string file = dir / "Halvoran\\LIS_Tools\\language.txt";
  const std::string fromUi(chooseLang(std::nullopt, userUiLanguage()));

  EXPECT_EQ(detectLang(), fromUi);  // no file yet

  test::writeFile(file, "zh-TW\r\n");
  EXPECT_EQ(detectLang(), "zh-TW");
  test::writeFile(file, " zh-CN ");
  EXPECT_EQ(detectLang(), "zh-CN");
  test::writeFile(file, "\xEF\xBB\xBFzh-CN");
  EXPECT_EQ(detectLang(), fromUi);

  // A huge file is no language file, even if its trimmed text were a code.
  test::writeFile(file, "en" + std::string(1 << 20, ' '));
  EXPECT_EQ(detectLang(), fromUi);

  // A folder in the file's place.
  ASSERT_TRUE(removePath(file));
  ASSERT_TRUE(makeDirs(file));
  EXPECT_EQ(detectLang(), fromUi);
}

TEST(Lang, DetectLangFollowsTheUiLanguageWithoutAppData) {
  AppDataScope scope(std::nullopt);
  EXPECT_EQ(detectLang(), chooseLang(std::nullopt, userUiLanguage()));
}

TEST(Lang, DropDownRowsAndIndices) {
  ASSERT_EQ(kLangChoices.size(), 3u);
  EXPECT_EQ(kLangChoices[0].label, "\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87");  // 繁體中文
  EXPECT_EQ(kLangChoices[1].label, "English");
  EXPECT_EQ(kLangChoices[2].label, "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87");  // 简体中文

  EXPECT_EQ(langIndex("zh-TW"), 0);
  EXPECT_EQ(langIndex("en"), 1);
  EXPECT_EQ(langIndex("zh-CN"), 2);
  EXPECT_EQ(langIndex("fr"), 1);
  EXPECT_EQ(langIndex(""), 1);

  EXPECT_EQ(indexLang(0), "zh-TW");
  EXPECT_EQ(indexLang(1), "en");
  EXPECT_EQ(indexLang(2), "zh-CN");
  EXPECT_EQ(indexLang(-1), "en");
  EXPECT_EQ(indexLang(3), "en");
  EXPECT_EQ(indexLang(std::int64_t{1} << 40), "en");
}

TEST(Lang, ConcurrentReadsSeeWholeCodes) {
  LangScope current("en");
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      const std::string lang = currentLang();
      if (lang != "en" && lang != "zh-CN" && lang != "zh-TW") ++bad;
    }
  });
  for (int i = 0; i < 20000; ++i) setCurrentLang(kLangChoices[static_cast<std::size_t>(i % 3)].lang);
  stop = true;
  reader.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace fm::i18n
