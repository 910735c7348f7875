// The system's windows, dialogs and message loop behind win32_api.h. This file and
// win32_native_gdi.cpp are the only ones of the backend that include <windows.h>.
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <unordered_set>

#include "platform/ui/win32/win32_api.h"

namespace tarvello_win32 {

namespace {

HWND W(NativeWindow window) { return static_cast<HWND>(window); }

// The message that the hidden window turns into a call of the wake function.
constexpr UINT kWakeMessage = WM_APP + 1;
constexpr wchar_t kWakerClass[] = L"TarvelloUiWaker";

std::atomic<HWND> g_waker{nullptr};
// Set while a wake message is on its way, so that a flood of wake-ups posts one message:
// a thread's queue holds a limited number.
std::atomic<bool> g_wakePosted{false};
void (*g_onWake)() = nullptr;
KeyFilter g_keyFilter = nullptr;

// Our dialogs, for the loop's keyboard handling. User-interface thread only.
std::unordered_set<HWND>& Dialogs() {
  static std::unordered_set<HWND> dialogs;
  return dialogs;
}

LRESULT CALLBACK WakerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kWakeMessage) {
    g_wakePosted.store(false, std::memory_order_release);
    if (g_onWake != nullptr) g_onWake();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogSink* sink = nullptr;
  if (message == WM_INITDIALOG) {
    sink = reinterpret_cast<DialogSink*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(sink));
  } else {
    sink = reinterpret_cast<DialogSink*>(GetWindowLongPtrW(dialog, DWLP_USER));
  }
  // The messages before WM_INITDIALOG (the font, the frame's creation) are the system's.
  if (sink == nullptr) return FALSE;
  std::intptr_t result = 0;
  const bool taken = sink->OnMessage(dialog, message, wParam, lParam, &result);
  if (message == WM_NCDESTROY) SetWindowLongPtrW(dialog, DWLP_USER, 0);
  if (!taken) return FALSE;
  switch (message) {
    // These answer through the procedure's own result; every other message through
    // DWLP_MSGRESULT.
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
      return static_cast<INT_PTR>(result);
    default:
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, static_cast<LONG_PTR>(result));
      return TRUE;
  }
}

bool ModifierDown() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0 || (GetKeyState(VK_MENU) & 0x8000) != 0; }

// Enter and Escape in one of our dialogs go to the key filter first; then the dialog's
// own keyboard handling (Tab, Space on a button, mnemonics) gets the message.
void HandleMessage(MSG& message) {
  HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  if (root != nullptr && Dialogs().count(root) != 0) {
    if (message.message == WM_KEYDOWN && g_keyFilter != nullptr && !ModifierDown()) {
      if (message.wParam == VK_RETURN && g_keyFilter(root, message.hwnd, Key::Enter)) return;
      if (message.wParam == VK_ESCAPE && g_keyFilter(root, message.hwnd, Key::Escape)) return;
    }
    if (IsDialogMessageW(root, &message)) return;
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

}  // namespace

bool InitCommonControls() {
  INITCOMMONCONTROLSEX init;
  init.dwSize = sizeof(init);
  init.dwICC = ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS;
  return InitCommonControlsEx(&init) != FALSE;
}

NativeWindow CreateDialogFromTemplate(const std::vector<std::uint16_t>& words, NativeWindow owner, DialogSink* sink) {
  return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()),
                                    W(owner), &DialogProcedure, reinterpret_cast<LPARAM>(sink));
}

void DestroyNativeWindow(NativeWindow window) { (void)DestroyWindow(W(window)); }

NativeWindow NativeDialogItem(NativeWindow dialog, int id) { return GetDlgItem(W(dialog), id); }

void NativeMapDialogRect(NativeWindow dialog, NativeRect* rect) {
  RECT r{rect->left, rect->top, rect->right, rect->bottom};
  (void)MapDialogRect(W(dialog), &r);
  *rect = NativeRect{r.left, r.top, r.right, r.bottom};
}

int NativeControlId(NativeWindow window) { return GetDlgCtrlID(W(window)); }

std::vector<NativeWindow> NativeChildren(NativeWindow parent) {
  std::vector<NativeWindow> children;
  for (HWND child = GetWindow(W(parent), GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  return children;
}

std::intptr_t SendNativeMessage(NativeWindow window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  return SendMessageW(W(window), message, wParam, lParam);
}

std::u16string NativeWindowText(NativeWindow window) {
  const int length = GetWindowTextLengthW(W(window));
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  const int copied = GetWindowTextW(W(window), reinterpret_cast<wchar_t*>(text.data()), length + 1);
  text.resize(static_cast<std::size_t>(copied < 0 ? 0 : copied));
  return text;
}

void SetNativeWindowText(NativeWindow window, const char16_t* text) {
  (void)SetWindowTextW(W(window), reinterpret_cast<const wchar_t*>(text == nullptr ? u"" : text));
}

NativeRect NativeWindowRect(NativeWindow window) {
  RECT r{};
  (void)GetWindowRect(W(window), &r);
  return NativeRect{r.left, r.top, r.right, r.bottom};
}

NativeRect NativeClientRect(NativeWindow window) {
  RECT r{};
  (void)GetClientRect(W(window), &r);
  return NativeRect{r.left, r.top, r.right, r.bottom};
}

NativePoint NativeScreenToClient(NativeWindow window, NativePoint point) {
  POINT p{point.x, point.y};
  (void)ScreenToClient(W(window), &p);
  return NativePoint{p.x, p.y};
}

void NativeMoveWindow(NativeWindow window, int x, int y, int width, int height, bool repaint) {
  (void)MoveWindow(W(window), x, y, width, height, repaint ? TRUE : FALSE);
}

bool NativeShowWindow(NativeWindow window, int command) { return ShowWindow(W(window), command) != FALSE; }

bool NativeEnableWindow(NativeWindow window, bool enable) { return EnableWindow(W(window), enable ? TRUE : FALSE) != FALSE; }

bool NativeIsEnabled(NativeWindow window) { return IsWindowEnabled(W(window)) != FALSE; }

bool NativeHasVisibleStyle(NativeWindow window) { return (GetWindowLongPtrW(W(window), GWL_STYLE) & WS_VISIBLE) != 0; }

bool NativeIsIconic(NativeWindow window) { return IsIconic(W(window)) != FALSE; }

void NativeSetFocus(NativeWindow window) { (void)SetFocus(W(window)); }

NativeWindow NativeFocus() { return GetFocus(); }

void NativeActivate(NativeWindow window) {
  (void)SetForegroundWindow(W(window));
  (void)SetActiveWindow(W(window));
}

void PostNativeMessage(NativeWindow window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  (void)PostMessageW(W(window), message, wParam, lParam);
}

bool NativeIsShown(NativeWindow window) { return IsWindowVisible(W(window)) != FALSE; }

NativeRect NativePlaceInParent(NativeWindow window) {
  RECT r{};
  (void)GetWindowRect(W(window), &r);
  HWND parent = (GetWindowLongPtrW(W(window), GWL_STYLE) & WS_CHILD) != 0 ? GetParent(W(window)) : nullptr;
  if (parent != nullptr) (void)MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return NativeRect{r.left, r.top, r.right, r.bottom};
}

bool StartWaker(void (*onWake)()) {
  g_onWake = onWake;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &WakerProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWakerClass;
  // A second platform in the same process finds the class registered already.
  if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  // A message-only window: never shown, never enumerated, but its messages are dispatched
  // by every loop of the thread.
  HWND waker = CreateWindowExW(0, kWakerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
  if (waker == nullptr) return false;
  g_wakePosted.store(false);
  g_waker.store(waker, std::memory_order_release);
  return true;
}

void StopWaker() {
  HWND waker = g_waker.exchange(nullptr, std::memory_order_acq_rel);
  if (waker != nullptr) (void)DestroyWindow(waker);
  g_onWake = nullptr;
}

void PostWake() {
  HWND waker = g_waker.load(std::memory_order_acquire);
  if (waker == nullptr) return;
  if (g_wakePosted.exchange(true, std::memory_order_acq_rel)) return;
  if (PostMessageW(waker, kWakeMessage, 0, 0) == FALSE) g_wakePosted.store(false, std::memory_order_release);
}

void SetKeyFilter(KeyFilter filter) { g_keyFilter = filter; }

void AddDialog(NativeWindow dialog) { Dialogs().insert(W(dialog)); }

void RemoveDialog(NativeWindow dialog) { Dialogs().erase(W(dialog)); }

int CloseMessageBoxes() {
  int closed = 0;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM count) -> BOOL {
        wchar_t className[16] = {};
        // A box is a dialog of the system's class that is not one of ours; its OK button
        // ends it as the user's click does.
        if (GetClassNameW(window, className, 16) > 0 && lstrcmpW(className, L"#32770") == 0 &&
            Dialogs().count(window) == 0 && IsWindowVisible(window)) {
          (void)PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
          ++*reinterpret_cast<int*>(count);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&closed));
  return closed;
}

void PumpMessages(int waitMilliseconds) {
  MSG message;
  if (waitMilliseconds != 0 && PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) == FALSE) {
    const DWORD limit = waitMilliseconds < 0 ? INFINITE : static_cast<DWORD>(waitMilliseconds);
    (void)MsgWaitForMultipleObjectsEx(0, nullptr, limit, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
    // The program ends when its dialog closes, never by a quit message; one that some
    // library posts is dropped.
    if (message.message == WM_QUIT) continue;
    HandleMessage(message);
  }
}

}  // namespace tarvello_win32
