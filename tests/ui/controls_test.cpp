// The window's small operations, in this process: centring, and control
// texts through the system.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/win_handles.h"
#include "ui/commands.h"
#include "ui/window.h"

namespace fm::ui {
namespace {

TEST(Centring, HalvesTruncateTowardZeroAndNeverGoNegative) {
  struct Case {
    int width, height;
    LONG x, y;
  };
  const Case cases[] = {
      {1920, 1080, 500, 235}, {1921, 1081, 500, 235}, {1366, 768, 223, 79},
      {919, 609, 0, 0},       {800, 1080, 0, 235},    {1920, 500, 500, 0},
  };
  for (const Case& c : cases) {
    const POINT origin = centredOrigin(c.width, c.height);
    EXPECT_EQ(origin.x, c.x) << c.width << " x " << c.height;
    EXPECT_EQ(origin.y, c.y) << c.width << " x " << c.height;
  }
}

TEST(Hiword, IsTheUpperSixteenBits) {
  EXPECT_EQ(hiword(MAKEWPARAM(1004, CBN_SELCHANGE)), 1u);
  EXPECT_EQ(hiword(0xFFFF03EAu), 0xFFFFu);
  EXPECT_EQ(hiword(0x03EA), 0u);
}

// A real label of this process.
class Label : public ::testing::Test {
 protected:
  void SetUp() override {
    label.reset(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr));
    ASSERT_TRUE(label.valid());
    handle = label.get();
  }
  win::UniqueWindow label;
  HWND handle = nullptr;
};

TEST_F(Label, TextsGoThroughUtf16AndBack) {
  struct Case {
    std::string written;
    std::string read;
  };
  const Case cases[] = {
      {"PC LIS", "PC LIS"},
      {"繁體中文 \xF0\x9F\x96\xA8", "繁體中文 \xF0\x9F\x96\xA8"},  // a character outside the BMP too
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                         // invalid UTF-8 becomes U+FFFD
      {std::string("a\0b", 3), ""},  // a zero: no text at all
      {"", ""},
  };
  for (const Case& c : cases) {
    setText(handle, "before");
    setText(handle, c.written);
    EXPECT_EQ(getText(handle), c.read);
  }
}

TEST(NoControl, TextsOfHandleZeroAreEmptyAndWritingDoesNothing) {
  setText(nullptr, "ignored");
  EXPECT_EQ(getText(nullptr), "");
}

}  // namespace
}  // namespace fm::ui
