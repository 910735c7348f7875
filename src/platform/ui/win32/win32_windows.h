// The Win32 side of windows: which native window each of our handles names, and what our
// dialogs do with keys, the focus and painting. Our handles are numbers of our own (ui_thread.h), each
// mapped to the system's window while it exists, so that a call to a closed window finds
// no window and answers 0 instead of reaching whatever the system gave its number to
// since. Only the backend's files and tests include this header.
#pragma once

#include "platform/core/win_types.h"
#include "platform/ui/win32/win32_api.h"
#include "platform/ui/window_table.h"

namespace tarvello_win32 {

// The native state of the native window `native`, a window of `kind`.
BackendWindowPtr MakeWindow(NativeWindow native, WindowKind kind);

// The native window of a live handle, or null; the handle of a registered native window,
// or null. User-interface thread only.
NativeWindow NativeOf(HWND window);
HWND HandleOf(NativeWindow native);

// What Enter and Escape do in one of our dialogs (the loop's key filter): Enter on an
// enabled push button clicks it, Enter on a disabled one does nothing, Enter anywhere else
// sends OK; Escape sends Cancel.
bool FilterDialogKey(NativeWindow dialog, NativeWindow target, Key key);

// True while the dialog holds the keyboard focus for a control that was disabled while it
// had it (see EnableBackendWindow): the dialog keeps the focus itself until the control is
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
