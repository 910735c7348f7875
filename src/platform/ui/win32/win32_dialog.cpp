// Dialogs on the system's dialog manager: a template becomes an in-memory dialog template
// that the system lays out in dialog units of the dialog's font (scaled with the screen's
// DPI), the system's controls answer our messages, and the modal loop is ours, so that it
// serves queued calls and requested stops and gives Enter and Escape the framework's
// meaning.
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/win32/win32_api.h"
#include "platform/ui/win32/win32_dialog_template.h"
#include "platform/ui/win32/win32_windows.h"
#include "platform/ui/window_backend.h"

using tarvello_win32::NativeWindow;

// The dialog's native window and the answers to the native messages that our layer gives.
struct BackendDialog final : tarvello_win32::DialogSink {
  BackendDialog(CDialog* owner, const DialogTemplate* t, HWND parent) : owner(owner), layout(t), parent(parent) {}

  bool OnMessage(NativeWindow dialog, unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                 std::intptr_t* result) override {
    if (message == tarvello_win32::kNcDestroyMessage) {
      tarvello_win32::RemoveDialog(dialog);
      // Gone without DestroyWindow (the system ended it): its handles go with it.
      if (!closing) ReleaseDialogWindows(owner->m_hWnd);
      native = nullptr;
      return false;
    }
    // Once its handles are gone, the window's last messages are the system's alone.
    if (closing) return false;
    switch (message) {
      case WM_INITDIALOG:
        *result = Initialise(dialog);
        return true;
      case WM_COMMAND: {
        // Commands name the control by its native window; our layer names it by our handle.
        HWND control = tarvello_win32::HandleOf(reinterpret_cast<NativeWindow>(lParam));
        (void)owner->WindowProc(WM_COMMAND, wParam, reinterpret_cast<LPARAM>(control));
        *result = 0;
        return true;
      }
      case WM_CLOSE:
        // The close box and the system menu's Close send the Cancel command; what ends the
        // dialog is the command's handler.
        (void)owner->WindowProc(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), 0), 0);
        *result = 0;
        return true;
      // The system's dialog hands the focus it gets to a control, and gives it back to the
      // last focused control (or the first one that can take it) when it is activated again,
      // after a message box for instance. While it holds the focus for a disabled control,
      // it keeps the focus itself, so that Enter does nothing until the control is enabled
      // again and takes the focus back.
      case tarvello_win32::kSetFocusMessage:
        if (!tarvello_win32::HoldsFocusForControl(owner->m_hWnd)) return false;
        *result = 0;
        return true;
      case tarvello_win32::kActivateMessage:
        if ((wParam & 0xFFFF) == 0 || !tarvello_win32::HoldsFocusForControl(owner->m_hWnd)) return false;
        tarvello_win32::NativeSetFocus(dialog);
        *result = 0;
        return true;
      case WM_PAINT: {
        tarvello_win32::PaintScope scope(owner->m_hWnd);
        (void)owner->WindowProc(WM_PAINT, 0, 0);
        *result = 0;
        return true;
      }
      case WM_QUERYDRAGICON: {
        auto icon = reinterpret_cast<HICON>(owner->WindowProc(WM_QUERYDRAGICON, 0, 0));
        *result = reinterpret_cast<std::intptr_t>(
            icon == nullptr ? nullptr : tarvello_win32::NativeIconFor(icon, tarvello_win32::IconSize::Big, dialog));
        return true;
      }
      default:
        return false;
    }
  }

  // Registers the dialog and its controls and runs WM_INITDIALOG. Initialisation runs
  // before the window is first shown, so the user only ever sees what it leaves; a nonzero
  // answer has the system give the focus to the first tab stop that can take it.
  std::intptr_t Initialise(NativeWindow dialog) {
    native = dialog;
    tarvello_win32::AddDialog(dialog);
    // The system makes the controls in the template's order.
    std::vector<BackendWindowPtr> controls;
    std::vector<NativeWindow> children = tarvello_win32::NativeChildren(dialog);
    for (std::size_t i = 0; i < layout->controlCount && i < children.size(); ++i)
      controls.push_back(tarvello_win32::MakeWindow(children[i], KindOf(layout->controls[i].kind)));
    return InitialiseDialog(*owner, parent, *layout, tarvello_win32::MakeWindow(dialog, WindowKind::Dialog),
                            std::move(controls), InitialFocus::LeftToSystem);
  }

  CDialog* owner;
  const DialogTemplate* layout;
  HWND parent;
  NativeWindow native = nullptr;
  // Set once DestroyWindow has begun.
  bool closing = false;
};

bool OpenBackendDialog(CDialog& owner, const DialogTemplate& t, HWND parent, BackendDialogPtr& window) {
  window.reset(new BackendDialog(&owner, &t, parent));
  BackendDialog* dialog = window.get();
  const std::vector<std::uint16_t> words = tarvello_win32::BuildDialogTemplate(t);
  return tarvello_win32::CreateDialogFromTemplate(words, tarvello_win32::NativeOf(parent), dialog) != nullptr;
}

// The system shows the dialog as its template's WS_VISIBLE asks, once initialised.
void ShowBackendDialog(BackendDialog& /*window*/) {}

void RunBackendModalLoop(BackendDialog& /*window*/, const std::function<bool()>& open) {
  while (open()) tarvello_win32::PumpMessages(-1);
}

void EndBackendDialog(BackendDialog& window, int /*result*/) {
  if (window.native != nullptr) (void)tarvello_win32::NativeShowWindow(window.native, SW_HIDE);
}

void MapBackendDialogUnits(const BackendDialog& window, RECT* rect) {
  // Dialog units depend on the font as the system made it for the window.
  if (window.native == nullptr) return;
  tarvello_win32::NativeRect r{rect->left, rect->top, rect->right, rect->bottom};
  tarvello_win32::NativeMapDialogRect(window.native, &r);
  *rect = RECT{r.left, r.top, r.right, r.bottom};
}

void DestroyBackendDialog(BackendDialog* window) {
  // Its handles are gone already: the window's last messages are the system's alone.
  window->closing = true;
  if (window->native != nullptr) tarvello_win32::DestroyNativeWindow(window->native);
  delete window;
}
