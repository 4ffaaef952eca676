#pragma once
// The main window and its fourteen controls: start-up, the small operations
// through which the front end talks to the system, relabelling in the
// current language. Windows only.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/utf.h"
#include "platform/win_handles.h"

namespace fm::ui {

inline constexpr int kWindowWidth = 920;
inline constexpr int kWindowHeight = 610;
inline constexpr wchar_t kClassName[] = L"HalvoranLISFontmend";

inline constexpr int kIdBrowse = 1001;
inline constexpr int kIdFix = 1002;
inline constexpr int kIdRestore = 1003;
inline constexpr int kIdLangCombo = 1004;

// Front-end state: written once on the UI thread during start-up and only
// read afterwards (by the UI thread and by background tasks). The fonts and
// the logo go when the main window is destroyed, the class icon with the
// process.
struct Front {
  HWND main = nullptr;
  HWND title = nullptr;
  HWND subtitle = nullptr;
  HWND brand = nullptr;
  HWND langLabel = nullptr;
  HWND langCombo = nullptr;
  HWND folderLabel = nullptr;
  HWND hint = nullptr;
  HWND folderBox = nullptr;
  HWND browse = nullptr;
  HWND fix = nullptr;
  HWND restore = nullptr;
  HWND status = nullptr;
  HWND footer = nullptr;
  win::UniqueFont normalFont;
  win::UniqueFont titleFont;
  win::UniqueBitmap logo;
  win::UniqueIcon icon;
};

const Front& front();

// A text for a system call (u16): zero-terminated UTF-16, or null when the
// text holds a zero character, so that the call receives no text. Valid
// while the object lives.
class Wide {
 public:
  explicit Wide(std::string_view text) : text_(u16(text)) {}
  const wchar_t* get() const { return text_ ? reinterpret_cast<const wchar_t*>(text_->c_str()) : nullptr; }

 private:
  std::optional<std::u16string> text_;
};

// A font of the given character height, weight and face; empty when the
// system made none.
win::UniqueFont createFont(int height, int weight, std::string_view face);
void setFont(HWND handle, HFONT font);
// A child control with the normal font; 0 when creation failed.
HWND createControl(const wchar_t* className, std::string_view text, DWORD style, int x, int y, int width,
                   int height, int id, HWND parent);
// Writes a control's text; nothing for handle 0. From any thread: the system
// carries the call out on the UI thread.
void setText(HWND handle, std::string_view text);
void setStatus(std::string_view text);
// A control's whole text as UTF-8; empty for handle 0.
std::string getText(HWND handle);
// Relabels the window in currentLang; the status line gets the selected or
// the idle text by the folder box's text.
void applyLanguage();
// Adds the three language rows and selects currentLang's.
void initLangCombo();

// The window's top-left corner centred on a screen of the given size,
// rounding toward zero, never negative.
POINT centredOrigin(int screenWidth, int screenHeight);

// Start-up up to the shown window; false when the main window could not be
// created.
bool startUp();
// Frees the fonts and the logo: on the main window's WM_DESTROY.
void freeDrawingObjects();
// Runs the message loop until the quit message or a failure of GetMessageW.
void messageLoop();

}  // namespace fm::ui
