#include "platform/ui/message_box.h"

#include <mutex>

#include "platform/process/app.h"
#include "platform/process/stop_signals.h"
#include "platform/core/ui_thread.h"
#include "platform/ui/window_backend.h"

namespace {

std::mutex g_handlerMutex;
MessageBoxHandler g_handler;

MessageBoxHandler CurrentHandler() {
  std::lock_guard<std::mutex> lock(g_handlerMutex);
  return g_handler;
}

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_handlerMutex);
  MessageBoxHandler previous = std::move(g_handler);
  g_handler = std::move(handler);
  return previous;
}

int AfxMessageBox(const char16_t* text, UINT type, UINT /*helpContext*/) {
  // A stopped run ends as a closed window does: whatever it would still have to say is
  // not shown. Looked at again on the user-interface thread, for a box that was asked for
  // before the stop and waited there.
  if (StopRequested()) return 0;
  CString title = AfxGetApp() != nullptr ? AfxGetApp()->AppName() : CString(u"tarvello");
  CString body(text);
  auto show = [&]() -> LRESULT {
    if (StopRequested()) return 0;
    MessageBoxHandler handler = CurrentHandler();
    return handler ? handler(title, body, type) : ShowPlatformMessageBox(title, body, type);
  };
  // Boxes belong to the main window and are shown by the user-interface thread; a box
  // asked for by another thread waits there. Once the main window is gone, a box from
  // another thread is not shown at all.
  HWND owner = MainWindowHandle();
  if (owner != nullptr) return static_cast<int>(CallOnUiThread(owner, show));
  return IsUiThread() ? static_cast<int>(show()) : 0;
}
