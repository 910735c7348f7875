#include "platform/core/cstring.h"
#include "platform/core/ui_thread.h"
#include "platform/ui/win32/win32_api.h"
#include "platform/ui/win32/win32_windows.h"
#include "platform/ui/window_backend.h"

// The system's modal box, owned by the main window while it exists, so that the window
// takes no input until the box is dismissed. Its loop keeps serving calls queued by other
// threads (they arrive as messages of the waker window).
int ShowPlatformMessageBox(const CString& title, const CString& text, UINT type) {
  tarvello_win32::NativeWindow owner = tarvello_win32::NativeOf(MainWindowHandle());
  return tarvello_win32::ShowNativeMessageBox(owner, title.str(), text.str(), type);
}
