#include "platform/ui/window.h"

#include <vector>

#include "platform/process/app.h"
#include "platform/ui/ui_platform.h"
#include "platform/core/ui_thread.h"
#include "platform/ui/window_backend.h"
#include "platform/ui/window_table.h"

namespace {

// Runs `action(record)` on the user-interface thread for a live window; 0 otherwise.
template <class Action>
LRESULT OnWindow(HWND window, Action action) {
  return CallOnUiThread(window, [&]() -> LRESULT {
    WindowRecord* record = FindWindowRecord(window);
    return record == nullptr ? 0 : action(*record);
  });
}

}  // namespace

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallOnUiThread(window, [&] { return DeliverWindowMessage(window, message, wParam, lParam); });
}

BOOL IsWindow(HWND window) { return IsLiveWindowHandle(window) ? TRUE : FALSE; }

HWND GetDlgItem(HWND dialog, int id) {
  if (!IsLiveWindowHandle(dialog)) return nullptr;
  return FindChildWindow(dialog, id);
}

void SendMessages(MessageCall* calls, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) calls[i].result = 0;
  if (count == 0) return;
  // One hand-over for the whole group; each call still finds its window gone if it went.
  (void)CallOnUiThread(calls[0].window, [&]() -> LRESULT {
    for (std::size_t i = 0; i < count; ++i) {
      MessageCall& c = calls[i];
      c.result = IsLiveWindowHandle(c.window) ? DeliverWindowMessage(c.window, c.message, c.wParam, c.lParam) : 0;
    }
    return 0;
  });
}

CWnd::~CWnd() = default;

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return SendMessageW(m_hWnd, message, wParam, lParam);
}

void CWnd::SetWindowText(const char16_t* text) {
  SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text == nullptr ? u"" : text));
}

int CWnd::GetWindowTextLength() const { return static_cast<int>(SendMessage(WM_GETTEXTLENGTH)); }

void CWnd::GetWindowText(CString& text) const {
  // The length and the text are asked for in two messages; the buffer takes whatever the
  // second one returns, so a text that changed in between is cut, never overrun.
  int length = GetWindowTextLength();
  std::vector<char16_t> buffer(static_cast<size_t>(length) + 1, u'\0');
  LRESULT copied = SendMessage(WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
  text = CString(buffer.data(), static_cast<int>(copied));
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
  return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL bigIcon) const {
  return reinterpret_cast<HICON>(SendMessage(WM_GETICON, bigIcon ? ICON_BIG : ICON_SMALL));
}

CWnd* CWnd::GetDlgItem(int id) const {
  HWND child = ::GetDlgItem(m_hWnd, id);
  if (child == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(itemsMutex_);
  std::unique_ptr<CWnd>& wrapper = items_[id];
  if (wrapper == nullptr) wrapper = std::make_unique<CWnd>();
  // Re-attached only when the dialog's window was made anew, never while a wrapper is in use.
  if (wrapper->m_hWnd != child) wrapper->Attach(child);
  return wrapper.get();
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  UINT code = 0;
  UINT id = 0;
  if (message == WM_COMMAND) {
    code = HIWORD(wParam);
    id = LOWORD(wParam);
  }
  MessageHandler handler = FindHandler(message, code, id);
  if (handler != nullptr) return handler(this, wParam, lParam);
  return DefWindowProc(message, wParam, lParam);
}

HWND GetFocus() { return IsUiThread() ? FocusedBackendWindow() : nullptr; }

int CWnd::GetDlgCtrlID() const {
  return static_cast<int>(OnWindow(m_hWnd, [](WindowRecord& r) { return static_cast<LRESULT>(r.id); }));
}

void CWnd::GetWindowRect(RECT* rect) const {
  *rect = RECT{};
  OnWindow(m_hWnd, [&](WindowRecord& r) {
    *rect = BackendWindowRect(r);
    return 1;
  });
}

void CWnd::GetClientRect(RECT* rect) const {
  *rect = RECT{};
  OnWindow(m_hWnd, [&](WindowRecord& r) {
    const RECT area = BackendClientArea(r);
    *rect = RECT{0, 0, area.right - area.left, area.bottom - area.top};
    return 1;
  });
}

void CWnd::ScreenToClient(POINT* point) const {
  OnWindow(m_hWnd, [&](WindowRecord& r) {
    const RECT area = BackendClientArea(r);
    *point = POINT{point->x - area.left, point->y - area.top};
    return 1;
  });
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  OnWindow(m_hWnd, [&](WindowRecord& r) {
    MoveBackendWindow(r, RECT{x, y, x + width, y + height}, repaint != FALSE ? Repaint::Yes : Repaint::No);
    return 1;
  });
}

BOOL CWnd::ShowWindow(int command) {
  return static_cast<BOOL>(OnWindow(m_hWnd, [&](WindowRecord& r) { return ShowBackendWindow(r, command) ? 1 : 0; }));
}

BOOL CWnd::EnableWindow(BOOL enable) {
  return static_cast<BOOL>(
      OnWindow(m_hWnd, [&](WindowRecord& r) { return EnableBackendWindow(r, enable != FALSE) ? 1 : 0; }));
}

BOOL CWnd::IsWindowEnabled() const {
  return static_cast<BOOL>(OnWindow(m_hWnd, [](WindowRecord& r) { return BackendWindowFlags(r).enabled ? 1 : 0; }));
}

BOOL CWnd::IsWindowVisible() const {
  return static_cast<BOOL>(OnWindow(m_hWnd, [](WindowRecord& r) { return BackendWindowFlags(r).visible ? 1 : 0; }));
}

BOOL CWnd::IsIconic() const {
  return static_cast<BOOL>(OnWindow(m_hWnd, [](WindowRecord& r) { return BackendWindowFlags(r).iconic ? 1 : 0; }));
}

CWnd* CWnd::SetFocus() {
  OnWindow(m_hWnd, [](WindowRecord& r) {
    FocusBackendWindow(r, FocusReason::Program);
    return 1;
  });
  return nullptr;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return StandardWindowProc(m_hWnd, message, wParam, lParam);
}

// The rectangle forms, built on the point and the x/y forms.
void CWnd::ScreenToClient(RECT* rect) const {
  POINT topLeft{rect->left, rect->top};
  POINT bottomRight{rect->right, rect->bottom};
  ScreenToClient(&topLeft);
  ScreenToClient(&bottomRight);
  *rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void CWnd::MoveWindow(const RECT* rect, BOOL repaint) {
  MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

// The framework's entry point, the same on every backend: the backend's UiPlatform lives
// as long as the application does.
int AfxWinMain(int argc, char** argv) {
  UiPlatform platform(argc, argv);
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return 1;
  // The application runs its whole life inside InitInstance: every window here runs its
  // own modal loop, so no loop of the framework's follows whatever InitInstance answers.
  (void)app->InitInstance();
  return app->ExitInstance();
}
