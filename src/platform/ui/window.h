// Windows, controls and the messages that drive them.
//
// Every window belongs to the user-interface thread. Any thread may call these operations:
// from another thread each call is handed to the user-interface thread and blocks until
// that thread has handled it. A call on a window that no longer exists (or that is
// destroyed while the call waits) does nothing and returns 0.
//
// The shared window code (window.cpp) defines what is declared here except where a comment
// names the window backend; platform/ui/window_backend.h lists what each backend defines.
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

  // Defined by the shared window code (window.cpp), on messages and on the members that
  // each backend defines below.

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

  // Defined by each window backend, with DefWindowProc below: the native primitives
  // (their promises in platform/ui/window_backend.h).

  int GetDlgCtrlID() const;

  // Window rectangle in screen coordinates; client rectangle from 0,0.
  void GetWindowRect(RECT* rect) const;
  void GetClientRect(RECT* rect) const;
  void ScreenToClient(POINT* point) const;
  // Position relative to the parent's client area, in pixels.
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);

  BOOL ShowWindow(int command);
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL IsWindowVisible() const;
  BOOL IsIconic() const;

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
  // Defined by each window backend: the standard behaviour of the window's kind.
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  mutable std::mutex itemsMutex_;
  mutable std::map<int, std::unique_ptr<CWnd>> items_;
};

// The window that currently has the keyboard focus, or null. Defined by each window
// backend (platform/ui/window_backend.h).
HWND GetFocus();
