// The window, end to end: starts HalvoranLISFontmend.exe and checks it as a
// user would, through its own windows: the main window and its controls,
// the language drop-down, the message boxes, the folder picker, and Apply
// Fix and Restore on a generated PC LIS folder. Saves a screenshot of the
// window in each language.
// Environment: FONTMEND_GUI (the program), FONTMEND_FAKE_PATH (a folder with
// a stand-in tasklist), FONTMEND_SHOTS (where screenshots go),
// FONTMEND_UI_LANG (the language of the user's UI language, when not English).
#include <windows.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/operations/operations.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/utf.h"
#include "platform/win_handles.h"
#include "tests/support/install.h"
#include "tests/support/scopes.h"
#include "tests/support/temp_dir.h"

namespace fm::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 60s;

std::string env(std::string_view name) { return getEnv(name).value_or(""); }

std::wstring wideOf(std::string_view text) {
  const std::optional<std::u16string> w = u16(text);
  return w ? std::wstring(w->begin(), w->end()) : std::wstring();
}

std::string utf8Of(std::wstring_view text) {
  return toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::string text(std::string_view lang, std::string_view key) {
  return std::string(i18n::lookup(i18n::catalogue(), lang, key));
}

// Polls until the condition holds or the patience ends.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds patience = kPatience) {
  const auto end = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// A window's text, asked of its own thread.
std::string windowText(HWND h) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 10000, &length)) return "<no answer>";
  std::wstring buffer(length + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(h, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                      10000, &got);
  buffer.resize(got);
  return utf8Of(buffer);
}

void setWindowText(HWND h, std::string_view value) {
  const std::wstring w = wideOf(value);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w.c_str()), SMTO_ABORTIFHUNG, 10000,
                      &ignored);
}

std::string className(HWND h) {
  wchar_t name[256] = {};
  GetClassNameW(h, name, 256);
  return utf8Of(name);
}

// Direct children of a window, in the system's order (creation order for
// controls made one after the other).
std::vector<HWND> children(HWND parent) {
  std::vector<HWND> out;
  for (HWND h = GetWindow(parent, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) out.push_back(h);
  return out;
}

RECT clientRectOf(HWND control, HWND parent) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

DWORD processOf(HWND h) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  return pid;
}

struct TopLevelSearch {
  DWORD pid;
  std::string_view wantedClass;
  HWND owner;
  HWND found;
};

BOOL CALLBACK matchTopLevel(HWND h, LPARAM p) {
  auto* s = reinterpret_cast<TopLevelSearch*>(p);
  if (processOf(h) != s->pid || !IsWindowVisible(h) || className(h) != s->wantedClass) return TRUE;
  if (s->owner != nullptr && GetWindow(h, GW_OWNER) != s->owner) return TRUE;
  s->found = h;
  return FALSE;
}

// A visible top-level window of a process with the given class and owner.
HWND findTopLevel(DWORD pid, std::string_view wantedClass, HWND owner) {
  TopLevelSearch search{pid, wantedClass, owner, nullptr};
  EnumWindows(matchTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// --- pixels ----------------------------------------------------------------

// An image of 32-bit pixels (blue, green, red, unused), rows top-down.
struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> data;
};

// Runs draw on a memory picture of the given size and gives its pixels.
Pixels render(int width, int height, const std::function<void(HDC)>& draw) {
  Pixels out{width, height, {}};
  const win::UniqueWindowDc screen(nullptr);
  const win::UniqueDc memory(CreateCompatibleDC(screen.get()));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const win::UniqueBitmap bitmap(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  HGDIOBJ old = SelectObject(memory.get(), bitmap.get());
  draw(memory.get());
  GdiFlush();
  const auto* first = static_cast<const std::uint32_t*>(bits);
  out.data.assign(first, first + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  SelectObject(memory.get(), old);  // a bitmap still selected would not be deleted
  return out;
}

// What the screen shows in a rectangle (screen coordinates).
Pixels grab(const RECT& r) {
  return render(r.right - r.left, r.bottom - r.top, [&](HDC memory) {
    const win::UniqueWindowDc screen(nullptr);
    BitBlt(memory, 0, 0, r.right - r.left, r.bottom - r.top, screen.get(), r.left, r.top, SRCCOPY);
  });
}

void putBe32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void pngChunk(std::string& out, std::string_view type, const std::string& data) {
  putBe32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body += data;
  out += body;
  putBe32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// The window's client area as it stands on the screen, saved as a PNG file.
void screenshot(HWND window, const std::string& path) {
  SetForegroundWindow(window);
  std::this_thread::sleep_for(500ms);
  RECT r{};
  GetClientRect(window, &r);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  const Pixels image = grab(r);
  std::string raw;
  for (int y = 0; y < image.height; ++y) {
    raw.push_back('\0');  // no filter
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t p = image.data[static_cast<std::size_t>(y * image.width + x)];
      raw.push_back(static_cast<char>((p >> 16) & 0xFF));
      raw.push_back(static_cast<char>((p >> 8) & 0xFF));
      raw.push_back(static_cast<char>(p & 0xFF));
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  packed.resize(packedSize);
  std::string header;
  putBe32(header, static_cast<std::uint32_t>(image.width));
  putBe32(header, static_cast<std::uint32_t>(image.height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  std::string png("\x89PNG\r\n\x1a\n", 8);
  pngChunk(png, "IHDR", header);
  pngChunk(png, "IDAT", packed);
  pngChunk(png, "IEND", "");
  writeFile(path, png);
}

// Which of the system's message-box icons an icon control shows: its pixels
// on the screen against each icon drawn on the same background. Empty when
// none matches.
std::string shownIcon(HWND iconControl) {
  RECT r{};
  GetWindowRect(iconControl, &r);
  const Pixels shown = grab(r);
  if (shown.data.empty()) return {};
  const std::uint32_t background = shown.data[0];
  struct Candidate {
    const wchar_t* id;
    const char* name;
  };
  const Candidate candidates[] = {{IDI_WARNING, "warning"},
                                  {IDI_INFORMATION, "information"},
                                  {IDI_ERROR, "error"},
                                  {IDI_QUESTION, "question"}};
  std::string best;
  std::uint64_t bestDistance = UINT64_MAX;
  for (const Candidate& c : candidates) {
    const Pixels drawn = render(shown.width, shown.height, [&](HDC dc) {
      win::UniqueBrush brush(
          CreateSolidBrush(RGB((background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF)));
      RECT all{0, 0, shown.width, shown.height};
      FillRect(dc, &all, brush.get());
      brush.reset();
      DrawIconEx(dc, 0, 0, LoadIconW(nullptr, c.id), 0, 0, 0, nullptr, DI_NORMAL);
    });
    std::uint64_t distance = 0;
    for (std::size_t i = 0; i < shown.data.size(); ++i) {
      for (int shift = 0; shift < 24; shift += 8) {
        const int a = static_cast<int>((shown.data[i] >> shift) & 0xFF);
        const int b = static_cast<int>((drawn.data[i] >> shift) & 0xFF);
        distance += static_cast<std::uint64_t>(a > b ? a - b : b - a);
      }
    }
    if (distance < bestDistance) {
      bestDistance = distance;
      best = c.name;
    }
  }
  // A match differs by little more than rounding.
  return bestDistance <= shown.data.size() * 3 ? best : "";
}

// A message box as the user sees it.
struct Box {
  HWND handle = nullptr;
  std::string caption;
  std::string text;
  std::vector<int> buttons;  // IDs of the visible buttons, in order
  std::string icon;          // warning, information, error, question or empty
};

Box readBox(HWND h) {
  Box box;
  box.handle = h;
  box.caption = windowText(h);
  for (HWND c : children(h)) {
    const std::string cls = asciiLower(className(c));
    if (!IsWindowVisible(c)) continue;
    if (cls == "button") box.buttons.push_back(GetDlgCtrlID(c));
    if (cls == "static") {
      if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        box.icon = shownIcon(c);
      } else if (const std::string t = windowText(c); !t.empty()) {
        box.text = t;
      }
    }
  }
  return box;
}

// Presses a button the way a click does.
void click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

// Answers a box and waits until it has gone.
void answer(const Box& box, int id) {
  HWND button = GetDlgItem(box.handle, id);
  ASSERT_NE(button, nullptr) << "no button " << id;
  click(button);
  EXPECT_TRUE(waitFor([&] { return !IsWindow(box.handle); })) << "the box stayed";
}

// One started copy of the program, closed (or ended) with the object.
class App {
 public:
  App() {
    std::wstring commandLine = L"\"" + wideOf(env("FONTMEND_GUI")) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &info);
    if (!started) {
      ADD_FAILURE() << "cannot start " << env("FONTMEND_GUI") << ": error " << GetLastError();
      return;
    }
    process_.reset(info.hProcess);
    thread_.reset(info.hThread);
    pid_ = info.dwProcessId;
    const bool answered = waitFor([&] {
      main_ = findTopLevel(pid_, "HalvoranLISFontmend", nullptr);
      if (main_ == nullptr || children(main_).size() != 14) return false;
      // Up once it answers (a program busy for seconds, as under an
      // emulator, gives "<no answer>").
      const std::string status = windowText(children(main_)[12]);
      return !status.empty() && status != "<no answer>";
    });
    if (!answered) main_ = nullptr;
    if (main_ == nullptr) ADD_FAILURE() << "the main window did not come up";
  }
  ~App() {
    if (!process_.valid()) return;
    if (WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
      PostMessageW(main_, WM_CLOSE, 0, 0);
      if (WaitForSingleObject(process_.get(), 20000) != WAIT_OBJECT_0) TerminateProcess(process_.get(), 9);
    }
  }
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  bool up() const { return main_ != nullptr; }
  HWND main() const { return main_; }
  DWORD pid() const { return pid_; }
  HANDLE process() const { return process_.get(); }
  HWND control(std::size_t index) const { return children(main_).at(index); }
  HWND combo() const { return control(5); }
  HWND folderBox() const { return control(8); }
  HWND browse() const { return control(9); }
  HWND fix() const { return control(10); }
  HWND restore() const { return control(11); }
  HWND status() const { return control(12); }
  std::string statusText() const { return windowText(status()); }

  // Picks a row of the language drop-down as a user does: the selection,
  // then the drop-down's change notification to the window.
  void pickLanguage(int index) const {
    SendMessageW(combo(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(main_, WM_COMMAND, MAKEWPARAM(1004, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo()));
  }

  // The message box the window shows next.
  Box waitBox() const {
    HWND h = nullptr;
    waitFor([&] { return (h = findTopLevel(pid_, "#32770", main_)) != nullptr; });
    if (h == nullptr) {
      ADD_FAILURE() << "no message box came";
      return {};
    }
    // The box is filled in before it is shown; give it a moment to settle.
    std::this_thread::sleep_for(200ms);
    return readBox(h);
  }

  bool noBox() const { return findTopLevel(pid_, "#32770", main_) == nullptr; }

  bool waitStatus(const std::string& wanted) const {
    return waitFor([&] { return statusText() == wanted; });
  }

 private:
  win::UniqueHandle process_;
  win::UniqueHandle thread_;
  DWORD pid_ = 0;
  HWND main_ = nullptr;
};

// The names of the backup folders of the current store.
std::vector<std::string> backupFolderNames(const Install& install) {
  std::vector<std::string> names;
  if (Result<std::vector<DirEntry>> entries = listDir(install.backupRoot())) {
    for (const DirEntry& e : entries.value()) names.push_back(e.name);
  }
  return names;
}

// --- the tests -------------------------------------------------------------

// Each test starts the program with its own application-data folder, so the
// language file is the test's own, and with no PC LIS running.
class WindowTest : public ::testing::Test {
 protected:
  TempDir appData;
  EnvScope appDataVar{"APPDATA", appData.path()};
  EnvScope fakePath{"PATH", env("FONTMEND_FAKE_PATH")};
  EnvScope noWait{"FAKE_TASKLIST_WAIT_FOR", std::nullopt};

  std::string languageFile() const { return appData / "Halvoran\\LIS_Tools\\language.txt"; }
};

// Operations that a program started from now on runs stop at their running
// check (the stand-in tasklist waits for a file) until released. Made after
// an Install, whose PATH it replaces.
class HeldOperations {
 public:
  void release() const { writeFile(gateFile_, ""); }
  void holdAgain() const { (void)removePath(gateFile_); }

 private:
  TempDir gate_;
  std::string gateFile_ = gate_ / "go";
  EnvScope wait_{"FAKE_TASKLIST_WAIT_FOR", gateFile_};
  EnvScope path_{"PATH", env("FONTMEND_FAKE_PATH")};
};

struct ControlSpec {
  const char* className;
  LONG style;
  int x, y, width, height, id;
  const char* key;  // null: no text of the catalogue
};

constexpr ControlSpec kControlTable[] = {
    {"Static", 0x5000020E, 22, 18, 280, 180, 0, nullptr},
    {"Static", 0x50000000, 340, 42, 470, 44, 0, "title"},
    {"Static", 0x50000000, 342, 95, 480, 28, 0, "sub"},
    {"Static", 0x50000000, 342, 132, 500, 40, 0, "brand"},
    {"Static", 0x50000000, 690, 20, 60, 24, 0, "lang"},
    {"ComboBox", 0x50010003, 750, 16, 140, 140, 1004, nullptr},
    {"Static", 0x50000000, 30, 220, 250, 28, 0, "folder"},
    {"Static", 0x50000000, 30, 252, 560, 26, 0, "hint"},
    {"Edit", 0x50810080, 30, 286, 680, 36, 0, nullptr},
    {"Button", 0x50010000, 728, 284, 150, 40, 1001, "browse"},
    {"Button", 0x50010000, 55, 355, 370, 60, 1002, "fix"},
    {"Button", 0x50010000, 485, 355, 370, 60, 1003, "restore"},
    {"Static", 0x50800000, 30, 448, 848, 55, 0, "idle"},
    {"Static", 0x50000000, 260, 526, 430, 24, 0, "footer"},
};

// Every labelled control's text in a language, and the caption.
void expectTexts(const App& app, std::string_view lang) {
  EXPECT_EQ(windowText(app.main()), text(lang, "app")) << lang;
  for (std::size_t i = 0; i < std::size(kControlTable); ++i) {
    if (kControlTable[i].key == nullptr || i == 12) continue;
    EXPECT_EQ(windowText(app.control(i)), text(lang, kControlTable[i].key)) << lang << " control " << i + 1;
  }
}

TEST_F(WindowTest, StartsWithTheWindowAndControlsOfTheTable) {
  App app;
  ASSERT_TRUE(app.up());
  EXPECT_EQ(className(app.main()), "HalvoranLISFontmend");
  // The system adds WS_CLIPSIBLINGS to every top-level window.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(app.main(), GWL_STYLE)) & ~static_cast<DWORD>(WS_CLIPSIBLINGS),
            0x10CF0000u);

  // Centred on the primary screen, in the outer size 920 x 610.
  RECT outer{};
  GetWindowRect(app.main(), &outer);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_EQ(outer.left, std::max(0, (screenWidth - 920) / 2));
  EXPECT_EQ(outer.top, std::max(0, (screenHeight - 610) / 2));
  EXPECT_EQ(outer.right - outer.left, 920);
  EXPECT_EQ(outer.bottom - outer.top, 610);

  const std::vector<HWND> controls = children(app.main());
  ASSERT_EQ(controls.size(), std::size(kControlTable));
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlSpec& row = kControlTable[i];
    SCOPED_TRACE("control " + std::to_string(i + 1));
    EXPECT_EQ(asciiLower(className(controls[i])), asciiLower(row.className));
    // An edit control takes WS_BORDER off its style and draws the border
    // itself.
    const LONG shownStyle = row.style & (i == 8 ? ~WS_BORDER : ~0L);
    EXPECT_EQ(GetWindowLongW(controls[i], GWL_STYLE), shownStyle);
    EXPECT_EQ(GetWindowLongW(controls[i], GWL_EXSTYLE) & ~WS_EX_NOPARENTNOTIFY, 0);
    EXPECT_EQ(GetDlgCtrlID(controls[i]), row.id);
    const RECT r = clientRectOf(controls[i], app.main());
    EXPECT_EQ(r.left, row.x);
    EXPECT_EQ(r.top, row.y);
    EXPECT_EQ(r.right - r.left, row.width);
    // A closed drop-down list shows only its edit height; its full height
    // (with the open list) is asked of the control.
    if (i != 5) {
      EXPECT_EQ(r.bottom - r.top, row.height);
    }
  }
  expectTexts(app, "en");
  EXPECT_EQ(app.statusText(), text("en", "idle"));
  EXPECT_EQ(windowText(app.folderBox()), "");

  // The drop-down's rows, whatever the language, and English selected.
  ASSERT_EQ(SendMessageW(app.combo(), CB_GETCOUNT, 0, 0), 3);
  for (int i = 0; i < 3; ++i) {
    wchar_t item[64] = {};
    SendMessageW(app.combo(), CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
    EXPECT_EQ(utf8Of(item), i18n::kLangChoices[static_cast<std::size_t>(i)].label);
  }
  EXPECT_EQ(SendMessageW(app.combo(), CB_GETCURSEL, 0, 0), 1);

  // The logo shown and its temporary file gone. (Fonts and icons are not
  // answered across processes under Wine; the screenshots show the fonts.)
  EXPECT_NE(SendMessageW(controls[0], STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  EXPECT_FALSE(fileInfo(joinPath(tempDir(), "halvoran_lis_logo_" + std::to_string(app.pid()) + ".bmp")));

  // Nothing written at start: no language file.
  EXPECT_FALSE(fileInfo(languageFile()));
}

TEST_F(WindowTest, WithoutAWritableTemporaryFolderTheWindowOpensWithoutItsLogo) {
  TempDir dir;
  const std::string notAFolder = dir / "file";
  writeFile(notAFolder, "x");
  const EnvScope tmp("TMP", notAFolder);
  const EnvScope temp("TEMP", notAFolder);
  App app;
  ASSERT_TRUE(app.up());
  EXPECT_EQ(SendMessageW(app.control(0), STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  EXPECT_EQ(children(app.main()).size(), 14u);
  expectTexts(app, "en");
}

TEST_F(WindowTest, LanguageChoiceRelabelsSavesAndIsUsedAtTheNextStart) {
  struct Case {
    int index;
    const char* lang;
    const char* shot;
  };
  const Case cases[] = {
      {0, "zh-TW", "window-zh-TW.png"}, {1, "en", "window-en.png"}, {2, "zh-CN", "window-zh-CN.png"}};
  {
    App app;
    ASSERT_TRUE(app.up());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.lang);
      app.pickLanguage(c.index);
      expectTexts(app, c.lang);
      EXPECT_EQ(app.statusText(), text(c.lang, "idle"));
      EXPECT_EQ(readFile(languageFile()), c.lang);
      EXPECT_EQ(SendMessageW(app.combo(), CB_GETCURSEL, 0, 0), c.index);
      // The status rule: blank (ideographic spaces too) is idle, any other
      // text selected, whatever it names.
      setWindowText(app.folderBox(), "\u3000 \u3000");
      app.pickLanguage(c.index);
      EXPECT_EQ(app.statusText(), text(c.lang, "idle"));
      setWindowText(app.folderBox(), "C:\\PC LIS");
      app.pickLanguage(c.index);
      EXPECT_EQ(app.statusText(), text(c.lang, "selected"));
      if (!env("FONTMEND_SHOTS").empty()) screenshot(app.main(), joinPath(env("FONTMEND_SHOTS"), c.shot));
      setWindowText(app.folderBox(), "");
    }
    // The rows stay as they were added.
    wchar_t item[64] = {};
    SendMessageW(app.combo(), CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(item));
    EXPECT_EQ(utf8Of(item), "繁體中文");
  }
  // The last choice, zh-CN, starts the next run.
  App again;
  ASSERT_TRUE(again.up());
  expectTexts(again, "zh-CN");
  EXPECT_EQ(SendMessageW(again.combo(), CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(windowText(again.folderBox()), "");
}

TEST_F(WindowTest, StartsInTheSavedLanguageOrElseTheUiLanguage) {
  // A saved choice with a line break after it.
  writeFile(languageFile(), "zh-TW\r\n");
  {
    App app;
    ASSERT_TRUE(app.up());
    expectTexts(app, "zh-TW");
    EXPECT_EQ(SendMessageW(app.combo(), CB_GETCURSEL, 0, 0), 0);
  }
  // No usable choice: the user's UI language decides. Wine takes it from
  // the locale the test runs in (FONTMEND_UI_LANG names the language it
  // gives; English when unset).
  const std::string uiLang = getEnv("FONTMEND_UI_LANG").value_or("en");
  writeFile(languageFile(), "ZH-TW");
  App app;
  ASSERT_TRUE(app.up());
  expectTexts(app, uiLang);
  EXPECT_EQ(SendMessageW(app.combo(), CB_GETCURSEL, 0, 0), i18n::langIndex(uiLang));
  EXPECT_EQ(readFile(languageFile()), "ZH-TW");
}

TEST_F(WindowTest, BlankFolderBoxWarnsWithoutAConfirmation) {
  App app;
  ASSERT_TRUE(app.up());
  for (const char* blank : {"", "   ", "\u3000\u3000"}) {
    for (HWND button : {app.fix(), app.restore()}) {
      SCOPED_TRACE(std::string("folder box \"") + blank + "\"");
      setWindowText(app.folderBox(), blank);
      click(button);
      const Box box = app.waitBox();
      EXPECT_EQ(box.caption, text("en", "app"));
      EXPECT_EQ(box.text, text("en", "needfolder"));
      EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
      EXPECT_EQ(box.icon, "warning");
      answer(box, IDOK);
      EXPECT_TRUE(waitFor([&] { return app.noBox(); }));
      EXPECT_EQ(app.statusText(), text("en", "idle"));
      EXPECT_EQ(windowText(app.folderBox()), blank);
    }
  }
}

TEST_F(WindowTest, NoInTheConfirmationChangesNothing) {
  Install install;
  install.addTemplate("Report1.tpf", 2);
  const auto before = install.snapshot();
  App app;
  ASSERT_TRUE(app.up());
  setWindowText(app.folderBox(), install.root());
  for (HWND button : {app.fix(), app.restore()}) {
    const bool fix = button == app.fix();
    click(button);
    const Box box = app.waitBox();
    EXPECT_EQ(box.caption, text("en", "app"));
    EXPECT_EQ(box.text, text("en", fix ? "confirmFix" : "confirmRestore"));
    EXPECT_EQ(box.buttons, (std::vector<int>{IDYES, IDNO}));
    EXPECT_EQ(box.icon, "information");
    answer(box, IDNO);
    EXPECT_TRUE(waitFor([&] { return app.noBox(); }));
    EXPECT_EQ(app.statusText(), text("en", "idle"));
  }
  EXPECT_EQ(install.snapshot(), before);
}

TEST_F(WindowTest, ApplyFixAndRestoreRunInTheBackgroundAndReport) {
  Install install;
  install.addTemplate("Report1.tpf", 3);
  install.addTemplate("Report2.tpf", 0);
  const auto before = install.snapshot();
  HeldOperations held;

  App app;
  ASSERT_TRUE(app.up());
  // Spaces and quotes around the path, as a copied path pastes it: the
  // operation takes the path within; the box keeps what was typed.
  const std::string typed = "  \"" + install.root() + "\" ";
  setWindowText(app.folderBox(), typed);

  struct Step {
    HWND button;
    const char* working;
    std::function<std::string()> report;  // once the operation has ended
  };
  const auto backupUsed = [&] {
    Result<std::vector<DirEntry>> made = listDir(install.backupRoot());
    const std::string folder = made && made.value().size() == 1 ? made.value()[0].name : "?";
    return i18n::fill(text("en", "restoreDone"), {joinPath(install.backupRoot(), folder)});
  };
  const Step steps[] = {
      {app.fix(), "working_fix", [] { return i18n::fill(text("en", "fixDone"), {3}); }},
      {app.restore(), "working_restore", backupUsed},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.working);
    click(step.button);
    answer(app.waitBox(), IDYES);
    // While the operation runs (held at its running check): the working
    // text, Apply Fix and Restore disabled, Browse and the drop-down usable.
    ASSERT_TRUE(app.waitStatus(text("en", step.working))) << app.statusText();
    EXPECT_FALSE(IsWindowEnabled(app.fix()));
    EXPECT_FALSE(IsWindowEnabled(app.restore()));
    EXPECT_TRUE(IsWindowEnabled(app.browse()));
    EXPECT_TRUE(IsWindowEnabled(app.combo()));
    // A language change meanwhile puts the selected text in the status line
    // at once; the outcome replaces it later.
    app.pickLanguage(1);
    EXPECT_EQ(app.statusText(), text("en", "selected"));
    held.release();
    const Box box = app.waitBox();
    EXPECT_EQ(box.caption, text("en", "app"));
    EXPECT_EQ(box.text, step.report());
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    EXPECT_EQ(box.icon, "information");
    EXPECT_EQ(app.statusText(), step.report());
    answer(box, IDOK);
    EXPECT_TRUE(
        waitFor([&] { return app.noBox() && IsWindowEnabled(app.fix()) && IsWindowEnabled(app.restore()); }));
    EXPECT_EQ(windowText(app.folderBox()), typed);
    held.holdAgain();
  }
  // Restore gave every template back byte for byte; the backup stays.
  for (const auto& [name, bytes] : before) {
    if (name.rfind("files\\template\\", 0) == 0 && !bytes.empty()) {
      EXPECT_EQ(readFile(joinPath(install.root(), name)), bytes) << name;
    }
  }
}

TEST_F(WindowTest, AFailedOperationShowsActionFailInAnErrorBox) {
  TempDir notLis;
  App app;
  ASSERT_TRUE(app.up());
  app.pickLanguage(0);  // in Traditional Chinese
  setWindowText(app.folderBox(), notLis.path());
  for (const auto& [button, nameKey] :
       {std::pair{app.fix(), "fixName"}, std::pair{app.restore(), "restoreName"}}) {
    SCOPED_TRACE(nameKey);
    click(button);
    answer(app.waitBox(), IDYES);
    // Apply Fix adds that it replaced nothing; Restore refused by no plan.
    const std::string after =
        nameKey == std::string_view("fixName") ? "\n\n" + text("zh-TW", "cli_applyFailedNothing") : "";
    const std::string expected =
        i18n::fill(text("zh-TW", "actionFail"), {text("zh-TW", nameKey), text("zh-TW", "badroot") + after});
    const Box box = app.waitBox();
    EXPECT_EQ(box.caption, text("zh-TW", "app"));
    EXPECT_EQ(box.text, expected);
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    EXPECT_EQ(box.icon, "error");
    EXPECT_EQ(app.statusText(), expected);
    answer(box, IDOK);
    EXPECT_TRUE(waitFor([&] { return app.noBox() && IsWindowEnabled(app.fix()); }));
  }
}

// The languages of the drop-down's rows 0, 1 and 2.
constexpr std::pair<int, const char*> kLanguages[] = {{0, "zh-TW"}, {1, "en"}, {2, "zh-CN"}};

// Restore refused, for each reason its plan can give, in turn in each
// language: the box and the status line hold the mismatch text whole, then
// the reason in the chosen language, naming the template and the backup.
TEST_F(WindowTest, ARefusedRestoreSaysWhyAfterTheMismatchText) {
  struct Case {
    const char* what;
    const char* why;  // the reason's text
    bool applied;     // an Apply Fix ran first
    std::function<void(Install&, const std::string& backup)> change;
    bool namesTemplate;  // the reason names a.tpf before the backup folder
  };
  const auto none = [](Install&, const std::string&) {};
  const Case cases[] = {
      {"Restore where Apply Fix never ran", "restoreWhy_noBackup", false, none, false},
      {"Restore twice", "restoreWhy_restored", true,
       [](Install&, const std::string&) { ASSERT_TRUE(engine::restoreFontmend()); }, false},
      {"a template edited since", "restoreWhy_templateChanged", true,
       [](Install& i, const std::string&) { i.addTemplate("a.tpf", 5); }, true},
      {"a template removed since", "restoreWhy_templateMissing", true,
       [](Install& i, const std::string&) { ASSERT_TRUE(removePath(i.templatePath("a.tpf"))); }, true},
      {"other core files", "restoreWhy_otherCore", true,
       [](Install& i, const std::string&) { writeFile(joinPath(i.root(), "LIS.exe"), "a newer release"); },
       false},
      // A backup without recovery data (as an earlier version made it),
      // which nothing can mend.
      {"a backup copy removed", "restoreWhy_copy", true,
       [](Install&, const std::string& backup) {
         test::removeRecoveryData(backup);
         ASSERT_TRUE(removePath(joinPath(backup, "a.tpf")));
       },
       true},
      {"a rotten manifest", "restoreWhy_manifest", true,
       [](Install&, const std::string& backup) {
         test::removeRecoveryData(backup);
         writeFile(joinPath(backup, "manifest.json"), "{\"rot");
       },
       false},
  };
  App app;
  ASSERT_TRUE(app.up());
  std::size_t turn = 0;
  for (const Case& c : cases) {
    const auto [row, lang] = kLanguages[turn++ % std::size(kLanguages)];
    SCOPED_TRACE(std::string(c.what) + ", " + lang);
    Install install;
    install.addTemplate("a.tpf", 2);
    install.addTemplate("b.tpf", 1);
    std::string backup;
    if (c.applied) {
      ASSERT_TRUE(engine::applyFontmend());
      const std::vector<std::string> names = backupFolderNames(install);
      ASSERT_EQ(names.size(), 1u);
      backup = joinPath(install.backupRoot(), names[0]);
    }
    c.change(install, backup);
    const auto before = install.snapshot();
    app.pickLanguage(row);
    setWindowText(app.folderBox(), install.root());
    click(app.restore());
    answer(app.waitBox(), IDYES);
    const std::string why = c.namesTemplate ? i18n::fill(text(lang, c.why), {"a.tpf", backup})
                                            : i18n::fill(text(lang, c.why), {backup});
    const std::string expected =
        i18n::fill(text(lang, "actionFail"),
                   {text(lang, "restoreName"), text(lang, "restoreMismatch") + "\n\n" +
                                                   i18n::fill(text(lang, "cli_restoreReason"), {why})});
    const Box box = app.waitBox();
    EXPECT_EQ(box.text, expected);
    EXPECT_EQ(box.icon, "error");
    EXPECT_EQ(app.statusText(), expected);
    answer(box, IDOK);
    EXPECT_TRUE(waitFor([&] { return app.noBox() && IsWindowEnabled(app.restore()); }));
    EXPECT_EQ(install.snapshot(), before);
  }
}

// A failed Apply Fix that put every template back says so after its own
// text, in each language; the ZIP error inside is said in that language
// too, as the command line says it.
TEST_F(WindowTest, AFailedApplyFixSaysItPutEveryTemplateBack) {
  App app;
  ASSERT_TRUE(app.up());
  for (const auto& [row, lang] : kLanguages) {
    SCOPED_TRACE(lang);
    Install install;
    install.addTemplate("a.tpf", 2);
    install.addTemplateBytes("b.tpf", unrewritableTemplate());
    const auto before = install.snapshot();
    app.pickLanguage(row);
    setWindowText(app.folderBox(), install.root());
    click(app.fix());
    answer(app.waitBox(), IDYES);
    const Box box = app.waitBox();
    const std::vector<std::string> names = backupFolderNames(install);
    ASSERT_EQ(names.size(), 1u);
    const std::string became =
        i18n::fill(text(lang, "cli_applyFailedBack"), {"b.tpf", 1, joinPath(install.backupRoot(), names[0])});
    const std::string expected = i18n::fill(
        text(lang, "actionFail"),
        {text(lang, "fixName"),
         i18n::fill(text(lang, "fixFail"), {"b.tpf", text(lang, "zip_extraTooLong")}) + "\n\n" + became});
    EXPECT_EQ(box.text, expected);
    EXPECT_EQ(box.icon, "error");
    EXPECT_EQ(app.statusText(), expected);
    answer(box, IDOK);
    EXPECT_TRUE(waitFor([&] { return app.noBox() && IsWindowEnabled(app.fix()); }));
    // The folder's templates are as they were; only the backup folder is new.
    std::vector<std::pair<std::string, std::string>> templatesNow;
    for (const auto& file : install.snapshot())
      if (file.first.rfind("files\\template\\", 0) == 0) templatesNow.push_back(file);
    std::vector<std::pair<std::string, std::string>> templatesBefore;
    for (const auto& file : before)
      if (file.first.rfind("files\\template\\", 0) == 0) templatesBefore.push_back(file);
    EXPECT_EQ(templatesNow, templatesBefore);
  }
}

// A failed Apply Fix has put back what it rewrote when it reports; a run
// that was cut off (a power cut) is undone by Restore, which names its
// backup folder.
TEST_F(WindowTest, AFailedApplyFixPutsItsRewritesBackAndRestoreUndoesACutOffRun) {
  Install install;
  install.addTemplate("a.tpf", 2);
  install.addTemplateBytes("b.tpf", unrewritableTemplate());
  const std::string aOriginal = install.read("a.tpf");
  App app;
  ASSERT_TRUE(app.up());
  setWindowText(app.folderBox(), install.root());

  click(app.fix());
  answer(app.waitBox(), IDYES);
  Box box = app.waitBox();
  EXPECT_EQ(box.text.rfind(i18n::fill(text("en", "actionFail"),
                                      {text("en", "fixName"),
                                       "Failed to patch b.tpf: zip: FileHeader.Extra too long\n\n"}),
                           0),
            0u)
      << box.text;
  EXPECT_EQ(box.icon, "error");
  answer(box, IDOK);
  EXPECT_TRUE(waitFor([&] { return app.noBox() && IsWindowEnabled(app.restore()); }));
  EXPECT_EQ(install.read("a.tpf"), aOriginal);
  EXPECT_EQ(install.read("b.tpf"), unrewritableTemplate());

  // A run cut off after it swapped a.tpf.
  install.addTemplate("b.tpf", 1);
  const std::string bOriginal = install.read("b.tpf");
  ASSERT_TRUE(engine::applyFontmend());
  std::string cut;
  for (const std::string& name : backupFolderNames(install)) {
    if (fileInfo(joinPath(install.backupRoot(), name, "manifest.json")))
      cut = joinPath(install.backupRoot(), name);
  }
  cutOff(install, cut, {"a.tpf"});
  ASSERT_NE(install.read("a.tpf"), aOriginal);

  click(app.restore());
  answer(app.waitBox(), IDYES);
  box = app.waitBox();
  EXPECT_EQ(box.text, i18n::fill(text("en", "restoreDone"), {cut}));
  EXPECT_EQ(box.icon, "information");
  answer(box, IDOK);
  EXPECT_TRUE(waitFor([&] { return app.noBox() && IsWindowEnabled(app.restore()); }));
  EXPECT_EQ(install.read("a.tpf"), aOriginal);
  EXPECT_EQ(install.read("b.tpf"), bOriginal);
  EXPECT_FALSE(fileInfo(install.templatePath("b.tpf") + ".halvoran_tmp"));

  // A finished run, a run cut off after every swap, then a.tpf edited: the
  // undo brings back the finished run's rewrites, whose backup no longer
  // fits. The window says the originals are not back, as an error.
  install.addTemplateBytes("c.tpf", stubbornTemplate("c"));
  ASSERT_TRUE(engine::applyFontmend());
  const std::vector<std::string> before = backupFolderNames(install);
  ASSERT_TRUE(engine::applyFontmend());
  std::string finished, second;
  for (const std::string& name : backupFolderNames(install)) {
    if (!fileInfo(joinPath(install.backupRoot(), name, "manifest.json"))) continue;
    if (std::find(before.begin(), before.end(), name) == before.end()) {
      second = joinPath(install.backupRoot(), name);
    } else {
      finished = joinPath(install.backupRoot(), name);
    }
  }
  cutOff(install, second, {"a.tpf", "b.tpf", "c.tpf"});
  install.addTemplate("a.tpf", 3);
  click(app.restore());
  answer(app.waitBox(), IDYES);
  box = app.waitBox();
  const std::string notBack = i18n::fill(
      text("en", "restoreNotBack"),
      {second, "b.tpf, c.tpf", finished, i18n::fill(text("en", "restoreBlockedTemplate"), {"a.tpf"})});
  EXPECT_EQ(box.text.rfind(i18n::fill(text("en", "actionFail"), {text("en", "restoreName"), notBack}), 0), 0u)
      << box.text;
  EXPECT_EQ(box.icon, "error");
  answer(box, IDOK);
  EXPECT_TRUE(waitFor([&] { return app.noBox() && IsWindowEnabled(app.restore()); }));
}

TEST_F(WindowTest, BrowseCancelledChangesNothing) {
  App app;
  ASSERT_TRUE(app.up());
  setWindowText(app.folderBox(), "C:\\typed");
  app.pickLanguage(1);
  click(app.browse());
  HWND picker = nullptr;
  ASSERT_TRUE(waitFor([&] { return (picker = findTopLevel(app.pid(), "#32770", app.main())) != nullptr; }));
  std::this_thread::sleep_for(300ms);
  PostMessageW(picker, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_TRUE(waitFor([&] { return app.noBox(); }));
  EXPECT_EQ(windowText(app.folderBox()), "C:\\typed");
  EXPECT_EQ(app.statusText(), text("en", "selected"));
}

TEST_F(WindowTest, ClosingDuringAnOperationWaitsForItsEnd) {
  Install install;
  install.addTemplate("Report1.tpf", 1);
  HeldOperations held;
  App app;
  ASSERT_TRUE(app.up());
  setWindowText(app.folderBox(), install.root());
  click(app.fix());
  answer(app.waitBox(), IDYES);
  ASSERT_TRUE(app.waitStatus(text("en", "working_fix")));
  // The close says at once, in the status line, that it waits for the run;
  // a language change meanwhile shows the folder text, and still says so.
  PostMessageW(app.main(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(app.waitStatus(text("en", "working_fix") + "\n" + text("en", "closeAfterRun")))
      << app.statusText();
  if (!env("FONTMEND_SHOTS").empty())
    screenshot(app.main(), joinPath(env("FONTMEND_SHOTS"), "window-closing-en.png"));
  app.pickLanguage(0);
  EXPECT_EQ(app.statusText(), text("zh-TW", "selected") + "\n" + text("zh-TW", "closeAfterRun"));
  app.pickLanguage(1);
  EXPECT_TRUE(IsWindow(app.main()));
  held.release();
  const Box box = app.waitBox();
  EXPECT_EQ(box.text, i18n::fill(text("en", "fixDone"), {1}));
  answer(box, IDOK);
  ASSERT_EQ(WaitForSingleObject(app.process(), 30000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(app.process(), &code);
  EXPECT_EQ(code, 0u);
  EXPECT_NE(install.read("Report1.tpf"), templateBytes(1, "Report1.tpf"));
}

TEST_F(WindowTest, WaitingForAnotherRunOnTheFolderShowsInTheStatusLine) {
  Install install;
  install.addTemplate("Report1.tpf", 2);
  const std::string original = install.read("Report1.tpf");
  // Another run (this test process) holds the folder's lock.
  std::optional<Result<FolderLock>> other(FolderLock::take(install.root(), "LIS.exe"));
  ASSERT_TRUE(*other);
  App app;
  ASSERT_TRUE(app.up());
  setWindowText(app.folderBox(), install.root());
  click(app.fix());
  answer(app.waitBox(), IDYES);
  ASSERT_TRUE(app.waitStatus(text("en", "lockWait"))) << app.statusText();
  EXPECT_FALSE(IsWindowEnabled(app.fix()));
  EXPECT_EQ(install.read("Report1.tpf"), original);
  other.reset();
  const Box box = app.waitBox();
  EXPECT_EQ(box.text, i18n::fill(text("en", "fixDone"), {2}));
  EXPECT_EQ(app.statusText(), box.text);
  answer(box, IDOK);
  EXPECT_TRUE(waitFor([&] { return app.noBox() && IsWindowEnabled(app.fix()); }));
  EXPECT_NE(install.read("Report1.tpf"), original);
}

}  // namespace
}  // namespace fm::test
