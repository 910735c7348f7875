// Dialogs on the system's dialog manager: a template becomes an in-memory dialog template
// that the system lays out in dialog units of the dialog's font (scaled with the screen's
// DPI), the system's controls answer our messages, and the modal loop is ours, so that it
// serves queued calls and requested stops and gives Enter and Escape the framework's
// meaning.
#include <memory>

#include "platform/process/app.h"
#include "platform/ui/dialog.h"
#include "platform/process/resource.h"
#include "platform/core/ui_thread.h"
#include "platform/ui/win32/win32_api.h"
#include "platform/ui/win32/win32_dialog_template.h"
#include "platform/ui/win32/win32_windows.h"
#include "platform/ui/window_backend.h"

using tarvello_win32::NativeWindow;
using tarvello_win32::WindowKind;

namespace {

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

}  // namespace

// The dialog's native window and the answers to the native messages that our layer gives.
struct CDialog::Window : tarvello_win32::DialogSink {
  Window(CDialog* owner, const DialogTemplate* t, HWND parent) : owner(owner), layout(t), parent(parent) {}

  bool OnMessage(NativeWindow dialog, unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                 std::intptr_t* result) override {
    if (message == tarvello_win32::kNcDestroyMessage) {
      tarvello_win32::RemoveDialog(dialog);
      // Gone without DestroyWindow (the system ended it): its handles go with it.
      if (!closing) Unregister();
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
    owner->m_hWnd = tarvello_win32::RegisterWindow(dialog, WindowKind::Dialog, parent, 0, owner);
    if (AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd == owner) SetMainWindowHandle(owner->m_hWnd);
    // The system makes the controls in the template's order.
    std::vector<NativeWindow> children = tarvello_win32::NativeChildren(dialog);
    for (std::size_t i = 0; i < layout->controlCount && i < children.size(); ++i) {
      const DialogControlTemplate& c = layout->controls[i];
      (void)tarvello_win32::RegisterWindow(children[i], KindOf(c.kind), owner->m_hWnd, c.id, nullptr);
    }
    return owner->WindowProc(WM_INITDIALOG, 0, 0);
  }

  void Unregister() {
    if (owner->m_hWnd == nullptr || !IsLiveWindowHandle(owner->m_hWnd)) return;
    ForgetMainWindow(owner->m_hWnd);
    tarvello_win32::UnregisterWindowTree(owner->m_hWnd);
  }

  CDialog* owner;
  const DialogTemplate* layout;
  HWND parent;
  NativeWindow native = nullptr;
  bool ended = false;
  // Set once DestroyWindow has begun.
  bool closing = false;
};

CDialog::CDialog(UINT templateId, CWnd* parent) : templateId_(templateId), parent_(parent) {}

CDialog::~CDialog() { DestroyWindow(); }

bool CDialog::CreateFromTemplate() {
  const DialogTemplate* t = FindDialogTemplate(templateId_);
  if (t == nullptr || window_ != nullptr) return false;
  HWND parent = parent_ != nullptr ? parent_->m_hWnd : nullptr;
  window_ = std::make_unique<Window>(this, t, parent);
  const std::vector<std::uint16_t> words = tarvello_win32::BuildDialogTemplate(*t);
  NativeWindow native = tarvello_win32::CreateDialogFromTemplate(words, tarvello_win32::NativeOf(parent), window_.get());
  if (native == nullptr) {
    // A failure after WM_INITDIALOG leaves handles behind; they go with the window record.
    window_->Unregister();
    window_.reset();
    return false;
  }
  return true;
}

INT_PTR CDialog::DoModal() {
  if (!CreateFromTemplate()) return -1;
  modalResult_ = -1;
  // The window's handler may destroy it, which ends the loop as EndDialog would.
  while (window_ != nullptr && !window_->ended) tarvello_win32::PumpMessages(-1);
  INT_PTR result = modalResult_;
  DestroyWindow();
  return result;
}

BOOL CDialog::Create() { return CreateFromTemplate() ? TRUE : FALSE; }

void CDialog::DestroyWindow() {
  if (window_ == nullptr) return;
  // Handles die first: a call that another thread is waiting on completes with 0 instead
  // of reaching a window that is about to go.
  window_->Unregister();
  window_->closing = true;
  if (window_->native != nullptr) tarvello_win32::DestroyNativeWindow(window_->native);
  window_.reset();
}

void CDialog::EndDialog(int result) {
  modalResult_ = result;
  if (window_ == nullptr) return;
  window_->ended = true;
  // An ended dialog is hidden, as a closed one; its window goes with DestroyWindow.
  if (window_->native != nullptr) (void)tarvello_win32::NativeShowWindow(window_->native, SW_HIDE);
}

void CDialog::MapDialogRect(RECT* rect) const {
  // Dialog units depend on the font as the system made it for the window; without a
  // window there is nothing to measure, and the rectangle stays as it is.
  if (window_ == nullptr || window_->native == nullptr) return;
  tarvello_win32::NativeRect r{rect->left, rect->top, rect->right, rect->bottom};
  tarvello_win32::NativeMapDialogRect(window_->native, &r);
  *rect = RECT{r.left, r.top, r.right, r.bottom};
}
