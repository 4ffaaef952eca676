#include "ui/commands.h"

#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "engine/operations/operations.h"
#include "engine/operations/selected_root.h"
#include "i18n/catalogue.h"
#include "i18n/lang.h"
#include "platform/text.h"
#include "platform/utf.h"
#include "platform/win_handles.h"
#include "ui/window.h"
#include "words/outcome_text.h"

namespace fm::ui {

namespace {

struct Action {
  int id;
  i18n::Key confirmKey;
  i18n::Key nameKey;
  i18n::Key workingKey;
  Operation operation;
};

// Each operation with the words that follow a failure's own text, in the
// language of the moment the run ended.
Outcome runApply() {
  engine::ApplyRecord record;
  Result<Message> result = engine::applyFontmend(nullptr, record);
  std::string after = result ? "" : words::applyFailureText(record, i18n::currentLang());
  return {std::move(result), std::move(after)};
}
Outcome runRestore() {
  engine::RestoreRecord record;
  Result<Message> result = engine::restoreFontmend(nullptr, record);
  std::string after = result ? "" : words::restoreReasonText(record, i18n::currentLang());
  return {std::move(result), std::move(after)};
}

constexpr Action kActions[] = {
    {kIdFix, i18n::Key::confirmFix, i18n::Key::fixName, i18n::Key::working_fix, runApply},
    {kIdRestore, i18n::Key::confirmRestore, i18n::Key::restoreName, i18n::Key::working_restore, runRestore},
};

// UI-thread state of the background tasks: while one runs, Apply Fix and
// Restore are disabled, so that a second operation never starts on the same
// folder; a close asked for meanwhile waits until the task has ended.
// closeWhenEnded is read by the task too, for its status texts.
bool taskRunning = false;
std::atomic<bool> closeWhenEnded = false;

// A status text of a running task; once a close is waiting, followed by the
// line that says the window closes when the run has ended.
void setRunningStatus(std::string_view text) {
  if (!closeWhenEnded) {
    setStatus(text);
    return;
  }
  setStatus(std::string(text) + "\n" + std::string(i18n::tr(i18n::Key::closeAfterRun)));
}

void enableActions(bool enabled) {
  EnableWindow(front().fix, enabled ? TRUE : FALSE);
  EnableWindow(front().restore, enabled ? TRUE : FALSE);
}

bool folderBoxBlank() { return folderArgument(getText(front().folderBox)).empty(); }

void changeLanguage() {
  const LRESULT index = SendMessageW(front().langCombo, CB_GETCURSEL, 0, 0);
  i18n::setCurrentLang(i18n::indexLang(static_cast<std::int64_t>(index)));
  i18n::saveLang();
  applyLanguage();
  if (closeWhenEnded) setRunningStatus(getText(front().status));
}

void browse() {
  const std::string path = browseFolder();
  if (path.empty()) return;
  engine::setSelectedRoot(path);
  setText(front().folderBox, path);
  setStatus(i18n::tr(i18n::Key::selected));
}

void startAction(const Action& action) {
  if (folderBoxBlank()) {
    msg(i18n::tr(i18n::Key::needfolder), MB_OK | MB_ICONWARNING);
    return;
  }
  const Wide question(i18n::tr(action.confirmKey));
  const Wide caption(i18n::tr(i18n::Key::app));
  if (MessageBoxW(front().main, question.get(), caption.get(), MB_YESNO | MB_ICONINFORMATION) != IDYES)
    return;
  const std::string name(i18n::tr(action.nameKey));
  const std::string working(i18n::tr(action.workingKey));
  try {
    std::thread([name, working, operation = action.operation] {
      safeAction(name, working, operation);
      PostMessageW(front().main, kTaskEnded, 0, 0);
    }).detach();
  } catch (const std::system_error& error) {
    const std::string text = i18n::fill(i18n::tr(i18n::Key::actionFail), {name, error.what()});
    setStatus(text);
    msg(text, MB_OK | MB_ICONERROR);
    return;
  }
  taskRunning = true;
  enableActions(false);
}

void command(WPARAM wParam) {
  // The low word holds the control id, the high word the notification: 0x000103EC is id 1004 with
  // code 1, CBN_SELCHANGE.
  const int id = static_cast<int>(wParam & 0xFFFF);
  if (id == kIdLangCombo) {
    if (hiword(wParam) == CBN_SELCHANGE) changeLanguage();
    return;
  }
  if (id == kIdBrowse) {
    browse();
    return;
  }
  for (const Action& action : kActions) {
    if (action.id == id) startAction(action);
  }
}

}  // namespace

void msg(std::string_view text, UINT flags) {
  const Wide body(text);
  const Wide caption(i18n::tr(i18n::Key::app));
  MessageBoxW(front().main, body.get(), caption.get(), flags);
}

std::string browseFolder() {
  // The picker's new dialog style needs COM on the calling (UI) thread.
  static const HRESULT comReady = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  (void)comReady;

  wchar_t displayName[MAX_PATH] = {};
  const Wide title(i18n::tr(i18n::Key::browseTitle));
  BROWSEINFOW info{};
  info.hwndOwner = front().main;
  info.pidlRoot = nullptr;
  info.pszDisplayName = displayName;
  info.lpszTitle = title.get();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = nullptr;
  info.lParam = 0;
  info.iImage = 0;
  const win::UniqueCoTaskMem<PIDLIST_ABSOLUTE> item(SHBrowseForFolderW(&info));
  if (!item.valid()) return {};
  wchar_t path[MAX_PATH] = {};
  if (!SHGetPathFromIDListW(item.get(), path)) return {};
  return toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(path)));
}

void safeAction(const std::string& actionName, const std::string& workingText, Operation operation) {
  // The folder as typed or pasted: blanks around it and the quotes of a
  // copied path are not part of it.
  const std::string folder(folderArgument(getText(front().folderBox)));
  engine::setSelectedRoot(folder);
  if (folder.empty()) {
    msg(i18n::tr(i18n::Key::needfolder), MB_OK | MB_ICONWARNING);
    return;
  }
  setRunningStatus(workingText);
  engine::setLockWaitNotice([] { setRunningStatus(i18n::tr(i18n::Key::lockWait)); });
  const auto [outcome, after] = operation();
  if (!outcome) {
    // The operation's own text whole, then what the run left or why it
    // refused.
    const std::string message =
        i18n::sayInWindow(outcome.error(), i18n::currentLang()) + (after.empty() ? "" : "\n\n" + after);
    const std::string text = i18n::fill(i18n::tr(i18n::Key::actionFail), {actionName, message});
    setStatus(text);
    msg(text, MB_OK | MB_ICONERROR);
    return;
  }
  const std::string text = i18n::say(outcome.value());
  setStatus(text);
  msg(text, MB_OK | MB_ICONINFORMATION);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      freeDrawingObjects();
      PostQuitMessage(0);
      return 0;
    case WM_COMMAND:
      command(wParam);
      return 0;
    case WM_CLOSE:
      // An operation is never cut off: the window closes once it has ended.
      if (taskRunning) {
        if (!closeWhenEnded) {
          closeWhenEnded = true;
          setRunningStatus(getText(front().status));
        }
        return 0;
      }
      break;
    case kTaskEnded:
      taskRunning = false;
      enableActions(true);
      if (closeWhenEnded) DestroyWindow(window);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace fm::ui
