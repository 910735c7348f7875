// Dialogs without a windowing system: a template becomes plain window states with its
// controls placed in dialog units, and the modal loop serves queued calls until the dialog
// ends.
#include <cmath>
#include <utility>
#include <vector>

#include "platform/ui/headless/headless_loop.h"
#include "platform/ui/headless/headless_windows.h"
#include "platform/ui/window_backend.h"

namespace {

// Dialog base units: the average width of a character and the height of a line of the
// dialog's font. Nothing is drawn, so no font is measured: they are fixed at about what the
// 9-point face the dialogs name measures on a screen of 96 dots per inch.
constexpr int kBaseHorizontal = 7;
constexpr int kBaseVertical = 15;

// A horizontal dialog unit is a quarter of the horizontal base, a vertical one an eighth
// of the vertical base.
int ScaleX(int units) { return static_cast<int>(std::lround(units * kBaseHorizontal / 4.0)); }
int ScaleY(int units) { return static_cast<int>(std::lround(units * kBaseVertical / 8.0)); }

// The screen a centred dialog is centred on.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

}  // namespace

struct BackendDialog {
  CDialog* owner;
};

namespace {

// The dialog's own window state, while its handle lives.
BackendWindow* DialogState(const BackendDialog& dialog) {
  WindowRecord* record = FindWindowRecord(dialog.owner->m_hWnd);
  return record == nullptr ? nullptr : record->native.get();
}

}  // namespace

bool OpenBackendDialog(CDialog& owner, const DialogTemplate& t, HWND parent, BackendDialogPtr& window) {
  window.reset(new BackendDialog{&owner});

  BackendWindow dialog;
  dialog.text = t.caption == nullptr ? u"" : t.caption;
  const int width = ScaleX(t.cx);
  const int height = ScaleY(t.cy);
  const int x = (t.style & DS_CENTER) != 0 ? (kScreenWidth - width) / 2 : 0;
  const int y = (t.style & DS_CENTER) != 0 ? (kScreenHeight - height) / 2 : 0;
  dialog.rect = RECT{x, y, x + width, y + height};

  std::vector<BackendWindowPtr> controls;
  for (std::size_t i = 0; i < t.controlCount; ++i) {
    const DialogControlTemplate& c = t.controls[i];
    BackendWindow control;
    if (c.kind != ControlKind::Edit && c.kind != ControlKind::ProgressBar && c.text != nullptr) control.text = c.text;
    const int left = ScaleX(c.x);
    const int top = ScaleY(c.y);
    control.rect = RECT{left, top, left + ScaleX(c.cx), top + ScaleY(c.cy)};
    control.visible = (c.style & WS_VISIBLE) != 0;
    control.enabled = (c.style & WS_DISABLED) == 0;
    controls.push_back(tarvello_headless::MakeWindow(std::move(control)));
  }
  (void)InitialiseDialog(owner, parent, t, tarvello_headless::MakeWindow(std::move(dialog)), std::move(controls),
                         InitialFocus::GivenHere);
  return true;
}

void ShowBackendDialog(BackendDialog& window) {
  if (BackendWindow* state = DialogState(window)) state->visible = true;
}

void RunBackendModalLoop(BackendDialog& window, const std::function<bool()>& open) {
  ShowBackendDialog(window);
  while (open()) tarvello_headless::RunLoopPass(tarvello_headless::Wait::UntilWoken);
}

void EndBackendDialog(BackendDialog& window, int /*result*/) {
  if (BackendWindow* state = DialogState(window)) state->visible = false;
}

void MapBackendDialogUnits(const BackendDialog& /*window*/, RECT* rect) {
  rect->left = ScaleX(rect->left);
  rect->right = ScaleX(rect->right);
  rect->top = ScaleY(rect->top);
  rect->bottom = ScaleY(rect->bottom);
}

void DestroyBackendDialog(BackendDialog* window) { delete window; }

// The other dialogs still open (made and shown, not ended), in the order they were made.
void CloseBoxesForStop(HWND mainWindow) {
  const std::vector<HWND> open = FindWindows([mainWindow](const WindowRecord& r) {
    return r.kind == WindowKind::Dialog && r.handle != mainWindow && r.native->visible;
  });
  for (HWND dialog : open)
    (void)DeliverWindowMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), 0), 0);
}
