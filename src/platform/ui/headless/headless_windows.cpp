// Windows and controls without a windowing system: each primitive reads or changes the
// window's plain state.
#include "platform/ui/headless/headless_windows.h"

#include <utility>

#include "platform/ui/window_backend.h"

namespace tarvello_headless {

namespace {

// The window with the keyboard focus; user-interface thread only.
HWND g_focus = nullptr;

// Walks from a window up its parents, as far as its dialog.
template <class Visit>
void UpToDialog(const WindowRecord* record, Visit visit) {
  for (; record != nullptr; record = FindWindowRecord(record->parent)) {
    if (!visit(*record) || record->kind == WindowKind::Dialog) return;
  }
}

// Shown as the user would see it: by its own state and, up to its dialog, its parents'.
bool IsShown(const WindowRecord& window) {
  bool shown = true;
  UpToDialog(&window, [&](const WindowRecord& r) { return shown = r.native->visible; });
  return shown;
}

// Enabled by its own state and every parent's: a control of a disabled dialog takes no input.
bool IsEnabled(const WindowRecord& window) {
  for (const WindowRecord* r = &window; r != nullptr; r = FindWindowRecord(r->parent))
    if (!r->native->enabled) return false;
  return true;
}

// Where the window's client area starts on the screen: a control sits in its parent's
// client area, a dialog (whatever its parent) on the screen.
POINT ScreenOrigin(const WindowRecord& window) {
  POINT origin;
  UpToDialog(&window, [&](const WindowRecord& r) {
    origin.x += r.native->rect.left;
    origin.y += r.native->rect.top;
    return true;
  });
  return origin;
}

}  // namespace

BackendWindowPtr MakeWindow(BackendWindow state) { return BackendWindowPtr(new BackendWindow(std::move(state))); }

}  // namespace tarvello_headless

void DestroyBackendWindow(BackendWindow* window) { delete window; }

std::u16string BackendWindowText(const WindowRecord& record) { return record.native->text; }

void SetBackendWindowText(WindowRecord& record, const char16_t* text) { record.native->text = text; }

EditControlView& BackendEditControl(WindowRecord& record) { return record.native->edit; }

// Nothing is shown.
void ShowBackendProgress(WindowRecord& /*record*/) {}
void ShowBackendIcon(WindowRecord& /*record*/, std::size_t /*slot*/) {}

RECT BackendWindowRect(const WindowRecord& record) {
  const RECT& r = record.native->rect;
  const WindowRecord* parent = FindWindowRecord(record.parent);
  const POINT origin =
      record.kind == WindowKind::Dialog || parent == nullptr ? POINT{} : tarvello_headless::ScreenOrigin(*parent);
  return RECT{origin.x + r.left, origin.y + r.top, origin.x + r.right, origin.y + r.bottom};
}

RECT BackendClientArea(const WindowRecord& record) {
  const RECT& r = record.native->rect;
  const POINT origin = tarvello_headless::ScreenOrigin(record);
  return RECT{origin.x, origin.y, origin.x + r.right - r.left, origin.y + r.bottom - r.top};
}

void MoveBackendWindow(WindowRecord& record, const RECT& place, Repaint /*repaint: nothing is drawn*/) {
  record.native->rect = place;
}

WindowFlags BackendWindowFlags(const WindowRecord& record) {
  // Visible by its own flag: a control of a dialog not yet shown counts as it will show
  // once the dialog does.
  return WindowFlags{tarvello_headless::IsEnabled(record), record.native->visible, record.native->minimized};
}

bool ShowBackendWindow(WindowRecord& record, int command) {
  const bool wasVisible = tarvello_headless::IsShown(record);
  record.native->visible = command != SW_HIDE;
  if (command == SW_MINIMIZE) record.native->minimized = true;
  if (command == SW_RESTORE) record.native->minimized = false;
  return wasVisible;
}

bool EnableBackendWindow(WindowRecord& record, bool enable) {
  // No key ever reaches a control here, so there is no focus to hold for a disabled one.
  const bool wasDisabled = !tarvello_headless::IsEnabled(record);
  record.native->enabled = enable;
  return wasDisabled;
}

void FocusBackendWindow(WindowRecord& record, FocusReason /*reason*/) { tarvello_headless::g_focus = record.handle; }

HWND FocusedBackendWindow() {
  return FindWindowRecord(tarvello_headless::g_focus) != nullptr ? tarvello_headless::g_focus : nullptr;
}
