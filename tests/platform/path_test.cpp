/*
 * Checks the path functions as pure text operations with backslash as the separator, so no case
 * depends on what exists on disk. Tables pair an input with its exact result. Joining is expected
 * to clean its result too, so the cleaning rules also hold there.
 */
#include <gtest/gtest.h>

#include "platform/path.h"

namespace fm {
namespace {

// A ".." at a root is dropped, as in C:\..\LIS, but kept where the path is relative, so
// C:LIS\..\..\x becomes C:..\x. Server and share together act as the root.
TEST(Path, CleanIsLexical) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"C:\\LIS", "C:\\LIS"},
      {"C:/LIS/files/template", "C:\\LIS\\files\\template"},
      {"C:\\LIS\\\\files\\", "C:\\LIS\\files"},
      {"C:\\LIS\\.\\files\\.", "C:\\LIS\\files"},
      {"C:\\LIS\\old\\..\\files", "C:\\LIS\\files"},
      {"C:\\..\\LIS", "C:\\LIS"},
      {"C:\\", "C:\\"},
      {"C:", "C:"},
      {"C:LIS\\..\\..\\x", "C:..\\x"},
      {"..\\a\\..\\..\\b", "..\\..\\b"},
      {"a\\b\\..\\..", "."},
      {"\\", "\\"},
      {"//", "\\"},
      {"\\\\server\\share\\LIS\\..\\x", "\\\\server\\share\\x"},
      {"//server/share/", "\\\\server\\share\\"},
      {"\\\\?\\C:\\LIS\\x", "\\\\?\\C:\\LIS\\x"},
      {"D:\\LIS [2]\\files", "D:\\LIS [2]\\files"},
      {"/tmp/x/../y", "\\tmp\\y"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
}

// Empty elements are skipped, and joining nothing but empty ones gives "" where cleaning "" gives
// ".". A bare "C:" gains a backslash when joined.
TEST(Path, JoinUsesOneBackslashAndCleans) {
  EXPECT_EQ(joinPath("D:\\LIS", "files", "template"), "D:\\LIS\\files\\template");
  EXPECT_EQ(joinPath("D:\\LIS\\", "LIS.exe"), "D:\\LIS\\LIS.exe");
  EXPECT_EQ(joinPath("C:\\Users\\a\\AppData\\Roaming\\", "Halvoran", "LIS_Tools", "language.txt"),
            "C:\\Users\\a\\AppData\\Roaming\\Halvoran\\LIS_Tools\\language.txt");
  EXPECT_EQ(joinPath("D:/LIS", "..", "x"), "D:\\x");
  EXPECT_EQ(joinPath("", "LIS.exe"), "LIS.exe");
  EXPECT_EQ(joinPath("", ""), "");
  EXPECT_EQ(joinPath("C:", "LIS.exe"), "C:\\LIS.exe");
}

TEST(Path, BaseAndDirName) {
  const struct {
    const char* in;
    const char* base;
    const char* dir;
  } cases[] = {
      {"D:\\LIS\\files\\template\\Report1.tpf", "Report1.tpf", "D:\\LIS\\files\\template"},
      {"D:\\x", "x", "D:\\"},
      {"D:\\", "\\", "D:\\"},
      {"x", "x", "."},
      {"a\\b\\", "b", "a\\b"},
      {"\\\\server\\share\\x", "x", "\\\\server\\share\\"},
      {"", ".", "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(baseName(c.in), c.base) << c.in;
    EXPECT_EQ(dirName(c.in), c.dir) << c.in;
  }
}

TEST(Path, PathTextMustBeValidUtf8WithoutZero) {
  EXPECT_TRUE(isPathText("D:\\\xE6\xAA\xA2\xE9\xA9\x97\\LIS"));
  // The length 6 is needed, since without it the string would end at the zero byte.
  EXPECT_FALSE(isPathText(std::string("D:\\a\0b", 6)));
  EXPECT_FALSE(isPathText("D:\\\xFF"));
}

}  // namespace
}  // namespace fm
