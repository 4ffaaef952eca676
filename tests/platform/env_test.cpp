/*
 * Checks environment variables, the temporary folder, the mapping of locale names to Windows
 * language ids and the local clock against the running system. The tests share no state, and the
 * one that sets a variable removes it again.
 */
#include <gtest/gtest.h>

#include "i18n/say.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace fm {
namespace {

TEST(Env, SetGetAndRemove) {
  const std::string name = "FONTMEND_TEST_VARIABLE";
  // The value holds non-ASCII UTF-8 text, which must come back byte for byte.
  ASSERT_TRUE(setEnv(name, std::string("D:\\\xE6\xAA\xA2\xE9\xA9\x97")));
  EXPECT_EQ(getEnv(name), std::optional<std::string>("D:\\\xE6\xAA\xA2\xE9\xA9\x97"));
  ASSERT_TRUE(setEnv(name, std::nullopt));
  // A removed variable reads as nullopt, which is distinct from an empty value.
  EXPECT_EQ(getEnv(name), std::nullopt);
}

TEST(Env, TempDirIsAnExistingFolderWithoutTrailingSeparator) {
  const std::string dir = tempDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(dir.back(), '\\');
  Result<FileInfo> info = fileInfo(dir);
  ASSERT_TRUE(info) << i18n::say(info.error());
  EXPECT_TRUE(info.value().isDir);
}

// An encoding after the dot or a modifier after the @ is ignored, but the rest must match in full:
// zh_TWX and a bare zh fall back to 0x0409.
TEST(Env, LocaleNamesMapToLangIds) {
  const struct {
    const char* locale;
    std::uint16_t langId;
  } cases[] = {
      {"zh_CN.UTF-8", 0x0804}, {"zh_SG", 0x1004},
      {"zh_TW.UTF-8", 0x0404}, {"zh_HK.Big5", 0x0C04},
      {"zh_MO@x", 0x1404},     {"en_US.UTF-8", 0x0409},
      {"ja_JP.UTF-8", 0x0409}, {"zh", 0x0409},
      {"C", 0x0409},           {"", 0x0409},
      {"zh_TWX", 0x0409},
  };
  for (const auto& c : cases) EXPECT_EQ(langIdFromLocaleName(c.locale), c.langId) << c.locale;
}

TEST(Clock, LocalTimeIsPlausible) {
  const LocalTime now = localNow();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_LE(now.hour, 23);
  EXPECT_LE(now.minute, 59);
  EXPECT_LE(now.second, 59);
  // Offsets from UTC run from 12 hours behind to 14 hours ahead.
  EXPECT_GE(now.utcOffsetMinutes, -12 * 60);
  EXPECT_LE(now.utcOffsetMinutes, 14 * 60);
}

}  // namespace
}  // namespace fm
