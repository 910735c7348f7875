// The Win32 side of windows: which native window each of our handles names and how a
// handle's messages are answered. Our handles are numbers of our own (ui_thread.h), each
// mapped to the system's window while it exists, so that a call to a closed window finds
// no window and answers 0 instead of reaching whatever the system gave its number to
// since. Only the backend's files and tests include this header.
#pragma once

#include "platform/ui/control_messages.h"
#include "platform/ui/control_state.h"
#include "platform/ui/win32/win32_api.h"
#include "platform/core/win_types.h"

class CWnd;

namespace tarvello_win32 {

enum class WindowKind { Dialog, PushButton, Edit, GroupBox, ProgressBar, StaticText };

// Registers the native window under a new handle. `owner` is the object whose WindowProc
// answers the handle's messages (the dialog object), or null for a control that answers by
// its kind.
HWND RegisterWindow(NativeWindow native, WindowKind kind, HWND parent, int id, CWnd* owner);

// Releases the handles of `window` and of every child registered under it. Calls waiting
// for them complete with 0. The native windows themselves are not destroyed.
void UnregisterWindowTree(HWND window);

// The native window of a live handle, or null; the handle of a registered native window,
// or null. User-interface thread only.
NativeWindow NativeOf(HWND window);
HWND HandleOf(NativeWindow native);

// Delivers a message on the user-interface thread: to the owner's WindowProc when there is
// one, else to the standard behaviour of the window's kind.
LRESULT DeliverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StandardWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// What Enter and Escape do in one of our dialogs (the loop's key filter): Enter on an
// enabled push button clicks it, Enter on a disabled one does nothing, Enter anywhere else
// sends OK; Escape sends Cancel.
bool FilterDialogKey(NativeWindow dialog, NativeWindow target, Key key);

// True while the dialog holds the keyboard focus for a control that was disabled while it
// had it (see CWnd::EnableWindow): the dialog keeps the focus itself until the control is
// enabled again.
bool HoldsFocusForControl(HWND dialog);

// The window whose WM_PAINT is being handled, or null: a painting context is made only for
// it. PaintScope marks it for the length of the handling.
HWND PaintingWindow();
class PaintScope {
 public:
  explicit PaintScope(HWND window);
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  ~PaintScope();

 private:
  HWND previous_;
};

// The native icon of one of our icons at the size the window shows it at.
NativeIcon NativeIconFor(HICON icon, IconSize size, NativeWindow window);

}  // namespace tarvello_win32
