// Dialogs without a windowing system: a template becomes a record per window with its
// controls placed in dialog units, and the modal loop serves queued calls until the dialog
// ends.
#include <cmath>

#include "platform/process/app.h"
#include "platform/ui/dialog.h"
#include "platform/ui/headless/headless_loop.h"
#include "platform/ui/headless/headless_windows.h"
#include "platform/process/resource.h"
#include "platform/core/ui_thread.h"
#include "platform/ui/window_backend.h"

using tarvello_headless::WindowKind;
using tarvello_headless::WindowRecord;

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

// Dialog base units: the average width of a character and the height of a line of the
// dialog's font. Nothing is drawn, so no font is measured: they are fixed at about what the
// 9-point face the dialogs name measures on a screen of 96 dots per inch.
struct BaseUnits {
  int horizontal = 7;
  int vertical = 15;
};

// A horizontal dialog unit is a quarter of the horizontal base, a vertical one an eighth
// of the vertical base.
int ScaleX(int units, const BaseUnits& base) { return static_cast<int>(std::lround(units * base.horizontal / 4.0)); }
int ScaleY(int units, const BaseUnits& base) { return static_cast<int>(std::lround(units * base.vertical / 8.0)); }

// The screen a centred dialog is centred on.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

}  // namespace

struct CDialog::Window {
  BaseUnits units;
  bool ended = false;
};

CDialog::CDialog(UINT templateId, CWnd* parent) : templateId_(templateId), parent_(parent) {}

CDialog::~CDialog() { DestroyWindow(); }

bool CDialog::CreateFromTemplate() {
  const DialogTemplate* t = FindDialogTemplate(templateId_);
  if (t == nullptr || window_ != nullptr) return false;
  window_ = std::make_unique<Window>();
  const BaseUnits units = window_->units;

  WindowRecord dialog;
  dialog.kind = WindowKind::Dialog;
  dialog.parent = parent_ != nullptr ? parent_->m_hWnd : nullptr;
  dialog.owner = this;
  dialog.text = t->caption == nullptr ? u"" : t->caption;
  const int width = ScaleX(t->cx, units);
  const int height = ScaleY(t->cy, units);
  const int x = (t->style & DS_CENTER) != 0 ? (kScreenWidth - width) / 2 : 0;
  const int y = (t->style & DS_CENTER) != 0 ? (kScreenHeight - height) / 2 : 0;
  dialog.rect = RECT{x, y, x + width, y + height};
  m_hWnd = tarvello_headless::RegisterWindow(dialog);
  if (AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd == this) SetMainWindowHandle(m_hWnd);

  for (std::size_t i = 0; i < t->controlCount; ++i) {
    const DialogControlTemplate& c = t->controls[i];
    WindowRecord control;
    control.kind = KindOf(c.kind);
    control.parent = m_hWnd;
    control.id = c.id;
    if (control.kind != WindowKind::Edit && control.kind != WindowKind::ProgressBar && c.text != nullptr)
      control.text = c.text;
    const int left = ScaleX(c.x, units);
    const int top = ScaleY(c.y, units);
    control.rect = RECT{left, top, left + ScaleX(c.cx, units), top + ScaleY(c.cy, units)};
    control.visible = (c.style & WS_VISIBLE) != 0;
    control.enabled = (c.style & WS_DISABLED) == 0;
    (void)tarvello_headless::RegisterWindow(control);
  }

  // Initialisation runs before the window is first shown, so the user only ever sees what
  // it leaves. A nonzero answer gives the focus to the first tab stop that can take it.
  if (WindowProc(WM_INITDIALOG, 0, 0) != 0) {
    for (std::size_t i = 0; i < t->controlCount; ++i) {
      const DialogControlTemplate& c = t->controls[i];
      if ((c.style & WS_TABSTOP) == 0) continue;
      HWND handle = FindChildWindow(m_hWnd, c.id);
      const WindowRecord* control = tarvello_headless::FindWindow(handle);
      if (control != nullptr && control->visible && control->enabled) {
        tarvello_headless::SetFocusWindow(handle);
        break;
      }
    }
  }
  return true;
}

namespace {

void Show(HWND dialog) {
  if (WindowRecord* record = tarvello_headless::FindWindow(dialog)) record->visible = true;
}

}  // namespace

INT_PTR CDialog::DoModal() {
  if (!CreateFromTemplate()) return -1;
  modalResult_ = -1;
  if (!window_->ended) {
    Show(m_hWnd);
    // The window's handler may destroy it, which ends the loop as EndDialog would.
    while (window_ != nullptr && !window_->ended) tarvello_headless::RunLoopPass(tarvello_headless::Wait::UntilWoken);
  }
  INT_PTR result = modalResult_;
  DestroyWindow();
  return result;
}

BOOL CDialog::Create() {
  if (!CreateFromTemplate()) return FALSE;
  Show(m_hWnd);
  return TRUE;
}

void CDialog::DestroyWindow() {
  if (window_ == nullptr) return;
  HWND handle = m_hWnd;
  ForgetMainWindow(handle);
  // Handles die first: a call that another thread is waiting on completes with 0 instead
  // of reaching a window that is about to go.
  tarvello_headless::UnregisterWindowTree(handle);
  window_.reset();
}

void CDialog::EndDialog(int result) {
  modalResult_ = result;
  if (window_ == nullptr) return;
  window_->ended = true;
  // An ended dialog is hidden, as a closed one; its window goes with DestroyWindow.
  if (WindowRecord* record = tarvello_headless::FindWindow(m_hWnd)) record->visible = false;
}

void CDialog::MapDialogRect(RECT* rect) const {
  const BaseUnits units = window_ != nullptr ? window_->units : BaseUnits{};
  rect->left = ScaleX(rect->left, units);
  rect->right = ScaleX(rect->right, units);
  rect->top = ScaleY(rect->top, units);
  rect->bottom = ScaleY(rect->bottom, units);
}
