// Windows-only behaviour of the platform layer, run under Wine. Wine's
// message texts differ from Windows' wording: these tests assert their form.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/syserror.h"
#include "platform/win_util.h"
#include "tests/support/temp_dir.h"

namespace fm {
namespace {

TEST(Windows, SystemMessagesAreOneLineOrTheCodeForm) {
  const std::string notFound = systemMessage(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(notFound.empty());
  EXPECT_EQ(notFound.find_first_of("\r\n"), std::string::npos) << notFound;
  EXPECT_EQ(notFound.rfind("winapi error #", 0), std::string::npos) << notFound;
  // A code without any text.
  EXPECT_EQ(systemMessage(0x2000FFFFL), "winapi error #536936447");
}

TEST(Windows, AFileWithoutTheWriteBitIsReadOnly) {
  test::TempDir dir;
  const std::string path = dir / "locked.tpf";
  ASSERT_TRUE(writeWholeFile(path, "original", 0444));
  Result<FileInfo> info = fileInfo(path);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info.value().readOnly);
  ASSERT_TRUE(writeWholeFile(dir / "plain.tpf", "x", kFileMode));
  EXPECT_FALSE(fileInfo(dir / "plain.tpf").value().readOnly);
  ::SetFileAttributesW(win::wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Windows, AFolderWhereAFileIsExpectedIsAnOpenError) {
  // Wine runs as root here, so the read-only attribute does not stop a write;
  // a folder in the file's place is a real refusal on both.
  test::TempDir dir;
  ASSERT_TRUE(makeDirs(dir / "Report1.tpf"));
  Result<File> created = createFile(dir / "Report1.tpf");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().code(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(created.error().message().rfind("open " + (dir / "Report1.tpf") + ": ", 0), 0u)
      << created.error().message();
}

TEST(Windows, ForwardSlashesAndDriveRootsWork) {
  test::TempDir dir;
  std::string slashed = dir.path();
  for (char& c : slashed)
    if (c == '\\') c = '/';
  ASSERT_TRUE(writeWholeFile(slashed + "/f.txt", "x"));
  EXPECT_EQ(test::readFile(dir / "f.txt"), "x");
  Result<FileInfo> root = fileInfo("C:\\");
  ASSERT_TRUE(root);
  EXPECT_TRUE(root.value().isDir);
  EXPECT_TRUE(makeDirs("C:\\"));
}

TEST(Windows, EnvironmentNamesIgnoreLetterCase) {
  ASSERT_TRUE(setEnv("FontmendCaseTest", std::string("v")));
  EXPECT_EQ(getEnv("FONTMENDCASETEST"), std::optional<std::string>("v"));
  ASSERT_TRUE(setEnv("FontmendCaseTest", std::nullopt));
  ASSERT_TRUE(setEnv("FontmendEmpty", std::string()));
  EXPECT_EQ(getEnv("FontmendEmpty"), std::optional<std::string>(""));
}

TEST(Windows, UiLanguageIsALangId) {
  const std::uint16_t lang = userUiLanguage();
  EXPECT_NE(lang, 0);
  EXPECT_EQ(lang, static_cast<std::uint16_t>(::GetUserDefaultUILanguage()));
}

}  // namespace
}  // namespace fm
