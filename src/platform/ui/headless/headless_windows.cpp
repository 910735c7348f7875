// Windows and controls without a windowing system: the handle registry, the standard
// behaviour of each control kind, and the CWnd operations, each run on the user-interface
// thread.
#include "platform/ui/headless/headless_windows.h"

#include <map>
#include <utility>
#include <vector>

#include "platform/ui/control_messages.h"
#include "platform/ui/controls.h"
#include "platform/core/cstring.h"
#include "platform/core/ui_thread.h"
#include "platform/ui/window.h"
#include "platform/ui/window_backend.h"

namespace tarvello_headless {

namespace {

// Touched on the user-interface thread only. Handles grow as windows are made, so the
// map's order is the order of making.
std::map<HWND, WindowRecord>& Records() {
  static std::map<HWND, WindowRecord> records;
  return records;
}

// The window with the keyboard focus; user-interface thread only.
HWND g_focus = nullptr;

const std::u16string& WindowText(const WindowRecord& record) {
  return record.kind == WindowKind::Edit ? record.edit.Text() : record.text;
}

void SetText(WindowRecord& record, const char16_t* text) {
  std::u16string value = text == nullptr ? std::u16string() : std::u16string(text);
  switch (record.kind) {
    case WindowKind::Edit:
      record.edit.SetText(std::move(value));
      break;
    case WindowKind::ProgressBar:
      break;
    default:
      record.text = std::move(value);
      break;
  }
}

// Shown as the user would see it: by its own state and, up to its dialog, its parents'.
bool IsShown(HWND window) {
  for (const WindowRecord* record = FindWindow(window); record != nullptr; record = FindWindow(record->parent)) {
    if (!record->visible) return false;
    if (record->kind == WindowKind::Dialog) return true;
  }
  return true;
}

// Enabled by its own state and every parent's: a control of a disabled dialog takes no input.
bool IsEnabled(HWND window) {
  for (const WindowRecord* record = FindWindow(window); record != nullptr; record = FindWindow(record->parent))
    if (!record->enabled) return false;
  return true;
}

// Where the window's client area starts on the screen: a control sits in its parent's
// client area, a dialog (whatever its parent) on the screen.
POINT ScreenOrigin(HWND window) {
  POINT origin;
  for (const WindowRecord* record = FindWindow(window); record != nullptr; record = FindWindow(record->parent)) {
    origin.x += record->rect.left;
    origin.y += record->rect.top;
    if (record->kind == WindowKind::Dialog) break;
  }
  return origin;
}

}  // namespace

HWND RegisterWindow(const WindowRecord& record) {
  HWND handle = AllocateWindowHandle();
  Records()[handle] = record;
  if (record.parent != nullptr) AddChildWindow(record.parent, record.id, handle);
  return handle;
}

void UnregisterWindowTree(HWND window) {
  std::vector<HWND> doomed;
  for (const auto& [handle, record] : Records())
    if (record.parent == window) doomed.push_back(handle);
  for (HWND child : doomed) UnregisterWindowTree(child);
  if (WindowRecord* record = FindWindow(window); record != nullptr && record->parent != nullptr)
    RemoveChildWindow(record->parent, record->id, window);
  Records().erase(window);
  DropEditInsertObserver(window);
  if (g_focus == window) g_focus = nullptr;
  ReleaseWindowHandle(window);
}

WindowRecord* FindWindow(HWND window) {
  auto it = Records().find(window);
  return it == Records().end() ? nullptr : &it->second;
}

std::vector<HWND> OpenDialogs() {
  std::vector<HWND> open;
  for (const auto& [handle, record] : Records())
    if (record.kind == WindowKind::Dialog && record.visible) open.push_back(handle);
  return open;
}

void SetFocusWindow(HWND window) {
  if (FindWindow(window) != nullptr) g_focus = window;
}

LRESULT DeliverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* record = FindWindow(window);
  if (record == nullptr) return 0;
  if (record->owner != nullptr) return record->owner->WindowProc(message, wParam, lParam);
  return StandardWindowProc(window, message, wParam, lParam);
}

LRESULT StandardWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* record = FindWindow(window);
  if (record == nullptr) return 0;
  switch (message) {
    case WM_SETTEXT:
      SetText(*record, reinterpret_cast<const char16_t*>(lParam));
      return TRUE;
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(WindowText(*record).size());
    case WM_GETTEXT:
      return CopyWindowText(WindowText(*record), wParam, lParam);
    case WM_SETICON: {
      size_t slot = wParam == ICON_BIG ? 1 : 0;
      HICON previous = record->icons[slot];
      record->icons[slot] = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON:
      return reinterpret_cast<LRESULT>(record->icons[wParam == ICON_BIG ? 1 : 0]);
    case BM_CLICK:
      // A click on a button that takes no input does nothing. The parent's handler may
      // destroy the button, so nothing of its record is read after the command.
      if (record->kind == WindowKind::PushButton && IsEnabled(window)) {
        const int id = record->id;
        (void)DeliverMessage(record->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                             reinterpret_cast<LPARAM>(window));
      }
      return 0;
    default:
      break;
  }
  if (record->kind == WindowKind::Edit) return AnswerEditMessage(window, record->edit, message, wParam, lParam);
  if (record->kind == WindowKind::ProgressBar) return AnswerProgressMessage(record->progress, message, wParam, lParam);
  return 0;
}

}  // namespace tarvello_headless

using tarvello_headless::FindWindow;
using tarvello_headless::WindowRecord;

LRESULT DeliverWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return tarvello_headless::DeliverMessage(window, message, wParam, lParam);
}

HWND GetFocus() {
  if (!IsUiThread()) return nullptr;
  return FindWindow(tarvello_headless::g_focus) != nullptr ? tarvello_headless::g_focus : nullptr;
}

namespace {

// Runs `action(record)` on the user-interface thread for a live window; 0 otherwise.
template <class Action>
LRESULT WithRecord(HWND window, Action action) {
  return CallOnUiThread(window, [&]() -> LRESULT {
    WindowRecord* record = FindWindow(window);
    return record == nullptr ? 0 : action(*record);
  });
}

}  // namespace

int CWnd::GetDlgCtrlID() const {
  return static_cast<int>(WithRecord(m_hWnd, [](WindowRecord& r) { return static_cast<LRESULT>(r.id); }));
}

void CWnd::GetWindowRect(RECT* rect) const {
  *rect = RECT{};
  WithRecord(m_hWnd, [&](WindowRecord& r) {
    POINT origin = r.kind == tarvello_headless::WindowKind::Dialog ? POINT{} : tarvello_headless::ScreenOrigin(r.parent);
    *rect = RECT{origin.x + r.rect.left, origin.y + r.rect.top, origin.x + r.rect.right, origin.y + r.rect.bottom};
    return 1;
  });
}

void CWnd::GetClientRect(RECT* rect) const {
  *rect = RECT{};
  WithRecord(m_hWnd, [&](WindowRecord& r) {
    *rect = RECT{0, 0, r.rect.right - r.rect.left, r.rect.bottom - r.rect.top};
    return 1;
  });
}

void CWnd::ScreenToClient(POINT* point) const {
  WithRecord(m_hWnd, [&](WindowRecord&) {
    POINT origin = tarvello_headless::ScreenOrigin(m_hWnd);
    *point = POINT{point->x - origin.x, point->y - origin.y};
    return 1;
  });
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL /*repaint: nothing is drawn*/) {
  WithRecord(m_hWnd, [&](WindowRecord& r) {
    r.rect = RECT{x, y, x + width, y + height};
    return 1;
  });
}

BOOL CWnd::ShowWindow(int command) {
  return static_cast<BOOL>(WithRecord(m_hWnd, [&](WindowRecord& r) {
    BOOL wasVisible = tarvello_headless::IsShown(m_hWnd) ? TRUE : FALSE;
    r.visible = command != SW_HIDE;
    if (command == SW_MINIMIZE) r.minimized = true;
    if (command == SW_RESTORE) r.minimized = false;
    return wasVisible;
  }));
}

BOOL CWnd::EnableWindow(BOOL enable) {
  return static_cast<BOOL>(WithRecord(m_hWnd, [&](WindowRecord& r) {
    BOOL wasDisabled = tarvello_headless::IsEnabled(m_hWnd) ? FALSE : TRUE;
    r.enabled = enable != FALSE;
    return wasDisabled;
  }));
}

BOOL CWnd::IsWindowEnabled() const {
  return static_cast<BOOL>(WithRecord(m_hWnd, [&](WindowRecord&) { return tarvello_headless::IsEnabled(m_hWnd) ? 1 : 0; }));
}

BOOL CWnd::IsWindowVisible() const {
  // By its own flag: a control of a dialog not yet shown counts as it will show once the
  // dialog does.
  return static_cast<BOOL>(WithRecord(m_hWnd, [](WindowRecord& r) { return r.visible ? 1 : 0; }));
}

BOOL CWnd::IsIconic() const {
  return static_cast<BOOL>(WithRecord(m_hWnd, [](WindowRecord& r) { return r.minimized ? 1 : 0; }));
}

CWnd* CWnd::SetFocus() {
  WithRecord(m_hWnd, [&](WindowRecord&) {
    tarvello_headless::SetFocusWindow(m_hWnd);
    return 1;
  });
  return nullptr;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return tarvello_headless::StandardWindowProc(m_hWnd, message, wParam, lParam);
}
