/*
 * Builds the main window from a fixed table of controls and holds every handle, font and picture
 * in one file-local Front, which other code reads through front(). startUp settles the language
 * first, then makes the window, the fonts and logo, the controls and finally their labels, since
 * each step uses what the earlier ones stored. Texts are UTF-8 inside the program and pass through
 * Wide or toUtf8 at the system calls. messageLoop then dispatches to windowProc, whose WM_DESTROY
 * branch calls freeDrawingObjects and posts the quit message that ends the loop.
 */
#include "ui/window.h"

#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/utf.h"
#include "ui/commands.h"
#include "ui/logo.h"

namespace fm::ui {

namespace {

// Filled by startUp; main stays null until CreateWindowExW returns, so messages handled during
// creation do not see it yet.
Front state;

// The handle is a pointer to a Front member, which lets the table be constexpr while the window
// handles are stored in state at run time.
struct ControlRow {
  const wchar_t* className;
  DWORD style;
  int x, y, width, height, id;
  HWND Front::*handle;  // null for the logo picture
};

constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE;
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// The controls in creation order.
constexpr ControlRow kControls[] = {
    {L"STATIC", WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE | SS_BITMAP, 22, 18, 280, 180, 0, nullptr},
    {L"STATIC", kLabel, 340, 42, 470, 44, 0, &Front::title},
    {L"STATIC", kLabel, 342, 95, 480, 28, 0, &Front::subtitle},
    {L"STATIC", kLabel, 342, 132, 500, 40, 0, &Front::brand},
    {L"STATIC", kLabel, 690, 20, 60, 24, 0, &Front::langLabel},
    {L"COMBOBOX", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 750, 16, 140, 140, kIdLangCombo,
     &Front::langCombo},
    {L"STATIC", kLabel, 30, 220, 250, 28, 0, &Front::folderLabel},
    {L"STATIC", kLabel, 30, 252, 560, 26, 0, &Front::hint},
    {L"EDIT", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 30, 286, 680, 36, 0,
     &Front::folderBox},
    {L"BUTTON", kButton, 728, 284, 150, 40, kIdBrowse, &Front::browse},
    {L"BUTTON", kButton, 55, 355, 370, 60, kIdFix, &Front::fix},
    {L"BUTTON", kButton, 485, 355, 370, 60, kIdRestore, &Front::restore},
    {L"STATIC", WS_CHILD | WS_VISIBLE | WS_BORDER, 30, 448, 848, 55, 0, &Front::status},
    {L"STATIC", kLabel, 260, 526, 430, 24, 0, &Front::footer},
};
// Thirteen rows fill a Front handle; the logo row has none and is recognised by its null member
// pointer.
static_assert(std::size(kControls) == 14);

constexpr std::string_view kFontFace = "Microsoft JhengHei UI";

// The icon group 1 at the system's default size, else the system's
// application icon.
win::UniqueIcon loadClassIcon(HINSTANCE module) {
  win::UniqueIcon icon(
      static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE)));
  if (icon.valid()) return icon;
  return win::UniqueIcon(
      static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(32512), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE)));
}

// The logo: written to a temporary file, loaded from it and the file deleted.
// Any failure leaves no bitmap and is not reported.
win::UniqueBitmap loadLogo() {
  // The process id keeps two running instances from using the same file.
  const std::string path = joinPath(tempDir(), "halvoran_lis_logo_" + std::to_string(processId()) + ".bmp");
  if (!writeWholeFile(path, logoBmp(), 0600)) return {};
  const Wide widePath(path);
  // The bitmap is scaled to 280 by 180, the size of the logo row, and no longer needs the file
  // once loaded.
  win::UniqueBitmap bitmap(
      static_cast<HBITMAP>(LoadImageW(nullptr, widePath.get(), IMAGE_BITMAP, 280, 180, LR_LOADFROMFILE)));
  (void)removePath(path);
  return bitmap;
}

}  // namespace

const Front& front() { return state; }

win::UniqueFont createFont(int height, int weight, std::string_view face) {
  const Wide wideFace(face);
  // The minus sign makes the system match the character height; a positive value would be taken as
  // the cell height and give smaller letters.
  return win::UniqueFont(CreateFontW(-height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                     wideFace.get()));
}

void setFont(HWND handle, HFONT font) { SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), 1); }

HWND createControl(const wchar_t* className, std::string_view text, DWORD style, int x, int y, int width,
                   int height, int id, HWND parent) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  const Wide wideText(text);
  // For a child window the menu parameter carries the control id, which comes back in the low 16
  // bits of WM_COMMAND's wParam, where command() reads it.
  HWND handle = CreateWindowExW(0, className, wideText.get(), style, x, y, width, height, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), module, nullptr);
  // Reads state.normalFont, so that font has to exist before the first control is created.
  if (handle != nullptr) setFont(handle, state.normalFont.get());
  return handle;
}

void setText(HWND handle, std::string_view text) {
  if (handle == nullptr) return;
  const Wide wideText(text);
  SetWindowTextW(handle, wideText.get());
}

void setStatus(std::string_view text) { setText(state.status, text); }

std::string getText(HWND handle) {
  if (handle == nullptr) return {};
  const int n = GetWindowTextLengthW(handle);
  if (n <= 0) return {};
  // One extra character for the terminator. The text may change between the two calls: if n was 5
  // and "abc" is copied, the zero at index 3 cuts the buffer to 3. A longer text is cut at n, and
  // the last element stays zero, so find always hits.
  std::u16string buffer(static_cast<std::size_t>(n) + 1, u'\0');
  GetWindowTextW(handle, reinterpret_cast<wchar_t*>(buffer.data()), n + 1);
  buffer.resize(buffer.find(u'\0'));
  return toUtf8(buffer);
}

void applyLanguage() {
  setText(state.main, i18n::tr(i18n::Key::app));
  setText(state.title, i18n::tr(i18n::Key::title));
  setText(state.subtitle, i18n::tr(i18n::Key::sub));
  setText(state.brand, i18n::tr(i18n::Key::brand));
  setText(state.langLabel, i18n::tr(i18n::Key::lang));
  setText(state.folderLabel, i18n::tr(i18n::Key::folder));
  setText(state.hint, i18n::tr(i18n::Key::hint));
  setText(state.browse, i18n::tr(i18n::Key::browse));
  setText(state.fix, i18n::tr(i18n::Key::fix));
  setText(state.restore, i18n::tr(i18n::Key::restore));
  setText(state.footer, i18n::tr(i18n::Key::footer));
  // Replaces whatever the status line held, which is why changeLanguage adds the closing line
  // again while a close is waiting. A folder box holding only blanks counts as empty.
  const bool chosen = !trimSpace(getText(state.folderBox)).empty();
  setStatus(i18n::tr(chosen ? i18n::Key::selected : i18n::Key::idle));
}

// Rows go in by kLangChoices order because the selected row's index is what changeLanguage turns
// back into a language; a sorted list would break that. Setting the selection from code sends no
// CBN_SELCHANGE, so changeLanguage does not run here.
void initLangCombo() {
  for (const i18n::LangChoice& choice : i18n::kLangChoices) {
    const Wide label(choice.label);
    SendMessageW(state.langCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.get()));
  }
  SendMessageW(state.langCombo, CB_SETCURSEL, static_cast<WPARAM>(i18n::langIndex(i18n::currentLang())), 0);
}

// A 1920 by 1080 screen gives (1920 - 920) / 2 = 500 and (1080 - 610) / 2 = 235; an 800 by 600 one
// gives -60 and -5, both raised to 0 so that the title bar stays reachable.
POINT centredOrigin(int screenWidth, int screenHeight) {
  const int x = (screenWidth - kWindowWidth) / 2;
  const int y = (screenHeight - kWindowHeight) / 2;
  return {x < 0 ? 0 : x, y < 0 ? 0 : y};
}

bool startUp() {
  i18n::setCurrentLang(i18n::detectLang());
  HINSTANCE module = GetModuleHandleW(nullptr);
  state.icon = loadClassIcon(module);
  const HICON icon = state.icon.get();

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = 0;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = module;
  windowClass.hIcon = icon;
  windowClass.hCursor = nullptr;
  // The system expects a colour index plus one here, so that index 0 differs from no brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  windowClass.lpszClassName = kClassName;
  windowClass.hIconSm = icon;
  RegisterClassExW(&windowClass);

  const Wide caption(i18n::tr(i18n::Key::app));
  // The position is provisional until SetWindowPos centres the window below.
  state.main = CreateWindowExW(0, kClassName, caption.get(), WS_VISIBLE | WS_OVERLAPPEDWINDOW, 100, 70,
                               kWindowWidth, kWindowHeight, nullptr, nullptr, module, nullptr);
  // Also catches a failed class registration, since creating a window of an unknown class fails.
  if (state.main == nullptr) return false;
  SendMessageW(state.main, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessageW(state.main, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));

  state.normalFont = createFont(17, FW_NORMAL, kFontFace);
  state.titleFont = createFont(28, FW_SEMIBOLD, kFontFace);
  state.logo = loadLogo();

  for (const ControlRow& row : kControls) {
    HWND handle =
        createControl(row.className, "", row.style, row.x, row.y, row.width, row.height, row.id, state.main);
    // Has to come before initLangCombo below, which reads state.langCombo. A failed control leaves
    // null here, and setText and getText skip it.
    if (row.handle != nullptr) state.*row.handle = handle;
    if (row.handle == nullptr && state.logo.valid()) {
      // The control only borrows the bitmap; state.logo keeps ownership.
      SendMessageW(handle, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(state.logo.get()));
    }
    if (row.handle == &Front::title) setFont(handle, state.titleFont.get());
    if (row.handle == &Front::langCombo) initLangCombo();
  }
  // The controls were created without text and get their labels here; the folder box is still
  // empty, so the status starts with the idle text.
  applyLanguage();

  const POINT origin = centredOrigin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  SetWindowPos(state.main, HWND_TOP, origin.x, origin.y, kWindowWidth, kWindowHeight, SWP_NOZORDER);
  ShowWindow(state.main, SW_SHOW);
  UpdateWindow(state.main);
  return true;
}

// The icon is left alone because the window class still refers to it.
void freeDrawingObjects() {
  state.logo.reset();
  state.normalFont.reset();
  state.titleFont.reset();
}

void messageLoop() {
  MSG message;
  // GetMessageW returns 0 for the quit message and -1 on failure; a plain truth test would keep
  // looping on -1.
  while (static_cast<int>(GetMessageW(&message, nullptr, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace fm::ui
