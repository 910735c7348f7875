// The window table and the rules that every backend answers the same way.
#include "platform/ui/window_table.h"

#include <map>
#include <string>
#include <utility>

#include "platform/core/ui_thread.h"
#include "platform/process/app.h"
#include "platform/ui/control_messages.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window_backend.h"

namespace {

// Handles grow as windows are made, so the map's order is the order of making.
std::map<HWND, WindowRecord>& Records() {
  // Made on first use and read and changed with no lock, unlike the child index in
  // window_registry.cpp.
  static std::map<HWND, WindowRecord> records;
  return records;
}

// The main window that a stop has already closed.
HWND g_closedForStop = nullptr;

// The text of a window that is no edit control (whose text its EditControlView holds): a
// progress bar has none.
std::u16string LabelText(WindowRecord& record) {
  return record.kind == WindowKind::ProgressBar ? std::u16string() : BackendWindowText(record);
}

}  // namespace

// Frees only the backend's native state; the native window itself goes elsewhere, for a dialog
// with DestroyBackendDialog.
void BackendWindowDeleter::operator()(BackendWindow* window) const { DestroyBackendWindow(window); }

// Maps each template control kind to the window kind of the same name; a value outside the
// enumerators falls through to StaticText.
WindowKind KindOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
      return WindowKind::PushButton;
    case ControlKind::Edit:
      return WindowKind::Edit;
    case ControlKind::GroupBox:
      return WindowKind::GroupBox;
    case ControlKind::ProgressBar:
      return WindowKind::ProgressBar;
    case ControlKind::StaticText:
      return WindowKind::StaticText;
  }
  return WindowKind::StaticText;
}

// Takes a fresh handle, fills its record and indexes a child under (parent, id). If two children
// of one parent share an id, both get records but the index keeps only the first. A progress bar
// is shown once here, so its starting state appears before it is sent any message.
HWND RegisterWindow(WindowKind kind, HWND parent, int id, CWnd* owner, BackendWindowPtr native) {
  HWND handle = AllocateWindowHandle();
  WindowRecord& record = Records()[handle];
  record.handle = handle;
  record.kind = kind;
  record.parent = parent;
  record.id = id;
  record.owner = owner;
  record.native = std::move(native);
  if (kind == WindowKind::ProgressBar) ShowBackendProgress(record);
  if (parent != nullptr) AddChildWindow(parent, id, handle);
  return handle;
}

// Depth first: every descendant is unregistered before its parent. The index entry goes only if it
// still names this window, so a first child that shares an id keeps its entry. The handle is
// released last, after the record is gone.
void UnregisterWindowTree(HWND window) {
  for (HWND child : FindWindows([window](const WindowRecord& r) { return r.parent == window; }))
    UnregisterWindowTree(child);
  if (WindowRecord* record = FindWindowRecord(window); record != nullptr && record->parent != nullptr)
    RemoveChildWindow(record->parent, record->id, window);
  Records().erase(window);
  DropEditInsertObserver(window);
  ReleaseWindowHandle(window);
}

WindowRecord* FindWindowRecord(HWND window) {
  auto it = Records().find(window);
  return it == Records().end() ? nullptr : &it->second;
}

// Walks in handle order, which is the order of making, and answers copies of handles, so a caller
// may erase records while it goes through them.
std::vector<HWND> FindWindows(const std::function<bool(const WindowRecord&)>& matches) {
  std::vector<HWND> found;
  for (const auto& [handle, record] : Records())
    if (matches(record)) found.push_back(handle);
  return found;
}

// A window with an owner gets the owner's WindowProc (the message map, then DefWindowProc); an
// ownerless control goes straight to the standard rules; a gone handle answers 0.
LRESULT DeliverWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* record = FindWindowRecord(window);
  if (record == nullptr) return 0;
  if (record->owner != nullptr) return record->owner->WindowProc(message, wParam, lParam);
  return StandardWindowProc(window, message, wParam, lParam);
}

LRESULT StandardWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* record = FindWindowRecord(window);
  if (record == nullptr) return 0;
  switch (message) {
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      if (text == nullptr) text = u"";
      if (record->kind == WindowKind::Edit) {
        BackendEditControl(*record).SetText(text);
      } else if (record->kind != WindowKind::ProgressBar) {
        SetBackendWindowText(*record, text);
      }
      return TRUE;
    }
    case WM_GETTEXTLENGTH:
      if (record->kind == WindowKind::Edit) return static_cast<LRESULT>(BackendEditControl(*record).Text().size());
      return static_cast<LRESULT>(LabelText(*record).size());
    case WM_GETTEXT:
      if (record->kind == WindowKind::Edit) return CopyWindowText(BackendEditControl(*record).Text(), wParam, lParam);
      return CopyWindowText(LabelText(*record), wParam, lParam);
    case WM_SETICON: {
      // ICON_BIG picks slot 1 and any other wParam picks slot 0, so wParam 0 replaces the small
      // icon and answers the one it held before.
      const std::size_t slot = wParam == ICON_BIG ? 1 : 0;
      HICON previous = record->icons[slot];
      record->icons[slot] = reinterpret_cast<HICON>(lParam);
      ShowBackendIcon(*record, slot);
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON:
      return reinterpret_cast<LRESULT>(record->icons[wParam == ICON_BIG ? 1 : 0]);
    case BM_CLICK:
      // A click on a button that takes no input does nothing. The parent's handler may
      // destroy the button, so nothing of its record is read after the command.
      if (record->kind == WindowKind::PushButton && BackendWindowFlags(*record).enabled) {
        const int id = record->id;
        (void)DeliverWindowMessage(record->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                                   reinterpret_cast<LPARAM>(window));
      }
      return 0;
    default:
      break;
  }
  // Messages not handled above follow the control's own rules. A progress bar is shown again after
  // every such message, even one it ignores; other kinds answer 0.
  if (record->kind == WindowKind::Edit)
    return AnswerEditMessage(window, BackendEditControl(*record), message, wParam, lParam);
  if (record->kind == WindowKind::ProgressBar) {
    const LRESULT result = AnswerProgressMessage(record->progress, message, wParam, lParam);
    ShowBackendProgress(*record);
    return result;
  }
  return 0;
}

// Registers the dialog, then its controls in template order, only as many as both the template and
// the native controls give.
LRESULT InitialiseDialog(CDialog& dialog, HWND parent, const DialogTemplate& t, BackendWindowPtr dialogWindow,
                         std::vector<BackendWindowPtr> controls, InitialFocus focus) {
  dialog.m_hWnd = RegisterWindow(WindowKind::Dialog, parent, 0, &dialog, std::move(dialogWindow));
  if (AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd == &dialog) SetMainWindowHandle(dialog.m_hWnd);
  for (std::size_t i = 0; i < t.controlCount && i < controls.size(); ++i) {
    const DialogControlTemplate& c = t.controls[i];
    (void)RegisterWindow(KindOf(c.kind), dialog.m_hWnd, c.id, nullptr, std::move(controls[i]));
  }

  // Initialisation runs before the window is first shown, so the user only ever sees what
  // it leaves.
  const LRESULT answer = dialog.WindowProc(WM_INITDIALOG, 0, 0);
  // The first focus is left as it is when WM_INITDIALOG answers 0 or the backend gives the first
  // focus itself. Otherwise it goes to the first tab-stop control that is visible and enabled.
  if (answer == 0 || focus != InitialFocus::GivenHere) return answer;
  for (std::size_t i = 0; i < t.controlCount; ++i) {
    const DialogControlTemplate& c = t.controls[i];
    if ((c.style & WS_TABSTOP) == 0) continue;
    // A control destroyed by the handler has no record left and is skipped; with duplicate ids the
    // lookup finds the first one.
    WindowRecord* control = FindWindowRecord(FindChildWindow(dialog.m_hWnd, c.id));
    if (control == nullptr) continue;
    const WindowFlags flags = BackendWindowFlags(*control);
    if (flags.visible && flags.enabled) {
      FocusBackendWindow(*control, FocusReason::TabOrder);
      break;
    }
  }
  return answer;
}

void ReleaseDialogWindows(HWND dialog) {
  // A handle already released returns here, so releasing twice does nothing.
  if (!IsLiveWindowHandle(dialog)) return;
  // The main window's record is cleared before the tree goes, so a stop finds no main window left
  // to close.
  ForgetMainWindow(dialog);
  UnregisterWindowTree(dialog);
}

void CloseForStop() {
  HWND mainWindow = MainWindowHandle();
  CloseBoxesForStop(mainWindow);
  // The loop calls this on each wake while a stop is requested; g_closedForStop means each main
  // window gets its Cancel only once, after the boxes and other dialogs have been closed.
  if (!IsLiveWindowHandle(mainWindow) || mainWindow == g_closedForStop) return;
  g_closedForStop = mainWindow;
  (void)DeliverWindowMessage(mainWindow, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), 0), 0);
}
