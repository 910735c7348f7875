// Windows, controls and the messages that drive them.
//
// Every window belongs to the user-interface thread. Any thread may call these operations:
// from another thread each call is handed to the user-interface thread and blocks until
// that thread has handled it. A call on a window that no longer exists (or that is
// destroyed while the call waits) does nothing and returns 0.
//
// The shared window code (window.cpp) defines everything declared here, on the window
// table (platform/ui/window_table.h) and the backend's primitives that
// platform/ui/window_backend.h lists.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

#include "platform/core/cstring.h"
#include "platform/core/message_map.h"
#include "platform/core/win_types.h"

class CWnd;

// Sends a message to a window and returns the window's answer; 0 for a destroyed window.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
inline LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(window, message, wParam, lParam);
}

// One message of a group sent with SendMessages; `result` receives the window's answer.
struct MessageCall {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result;
};

// Sends a group of messages, in order, as SendMessage would one after another, but in one
// hand-over to the user-interface thread. A message to a window that is gone (or that goes
// while the group waits) answers 0.
void SendMessages(MessageCall* calls, std::size_t count);

// True when the handle names a window that still exists.
BOOL IsWindow(HWND window);

// Looks up a child control by id; null when there is none. Answered on the calling
// thread: no hand-over to the user-interface thread.
HWND GetDlgItem(HWND dialog, int id);

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  ~CWnd() override;

  HWND GetSafeHwnd() const { return m_hWnd; }

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

  void SetWindowText(const char16_t* text);
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const;

  // The rectangle forms of ScreenToClient and MoveWindow, over the point and x/y forms.
  void ScreenToClient(RECT* rect) const;
  void MoveWindow(const RECT* rect, BOOL repaint = TRUE);

  HICON SetIcon(HICON icon, BOOL bigIcon);
  HICON GetIcon(BOOL bigIcon) const;

  // A wrapper of the child control with this id, owned by this object; null when there
  // is no such control. The wrapper stays valid as long as this object.
  CWnd* GetDlgItem(int id) const;

  // Dispatches a message to this window's handlers: the message map first, then the
  // default behaviour of the window's kind.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  // The control id the window was made with; 0 for a dialog.
  int GetDlgCtrlID() const;

  // The window's rectangle in screen coordinates; the client area's from 0,0. A window that
  // is gone answers an empty rectangle, and ScreenToClient leaves the point as it is.
  void GetWindowRect(RECT* rect) const;
  void GetClientRect(RECT* rect) const;
  void ScreenToClient(POINT* point) const;
  // Places the window in its parent's client area (a dialog on the screen), in pixels;
  // `repaint` asks for a redraw.
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);

  // SW_HIDE hides, SW_MINIMIZE minimises, SW_RESTORE restores, anything else shows; TRUE
  // when the window was visible before.
  BOOL ShowWindow(int command);
  // Lets the window take input or not; TRUE when it was disabled before. A control
  // disabled while it has the focus leaves the focus with its dialog (Enter meant for it
  // goes nowhere else) and takes it back once enabled, unless the user moved it.
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  // A control by its own flag (a control of a dialog not yet shown counts as it will
  // show), a dialog by whether it is on screen.
  BOOL IsWindowVisible() const;
  BOOL IsIconic() const;

  // Gives the window the keyboard focus; answers null (the window that had it is not
  // reported).
  CWnd* SetFocus();

  // Attaches an existing window; the wrapper does not own it.
  void Attach(HWND window) { m_hWnd = window; }
  HWND Detach() {
    HWND window = m_hWnd;
    m_hWnd = nullptr;
    return window;
  }

  HWND m_hWnd = nullptr;

 protected:
  // The standard behaviour of the window's kind (StandardWindowProc in
  // platform/ui/window_table.h).
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  mutable std::mutex itemsMutex_;
  mutable std::map<int, std::unique_ptr<CWnd>> items_;
};

// The window of ours that has the keyboard focus; null when there is none or off the
// user-interface thread.
HWND GetFocus();
