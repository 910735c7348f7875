// What the window tests do to a shown window as its user would, and what they read of it
// that our window layer does not tell: keys pressed on a control, a click, the close box,
// whether it shows on the screen, and a picture of it. One file per window backend
// implements it (window_probe_qt.cpp, window_probe_win32.cpp); the tests themselves are
// the same for both.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/win_types.h"

enum class TestKey { Return, Enter, Space, Escape };

// Makes the dialog the active window, as the user's click on it does.
void ActivateForTest(HWND dialog);

// Presses and releases `key` on the control (or dialog) `target`, as the keyboard does when
// it has the focus, and has the user-interface loop handle what follows.
void PressKeyOn(HWND target, TestKey key);

// Clicks the control with the mouse's left button, in its middle.
void ClickWithMouse(HWND control);

// Clicks the dialog's close box.
void PressCloseBox(HWND dialog);

// The window that has the keyboard focus, or null.
HWND FocusedWindow();

// True when the window shows on the screen: its own state and its parents' say so.
bool ShownOnScreen(HWND window);

// The window's place in its parent's client area (on the screen for a dialog), in pixels.
RECT PlaceOf(HWND window);

// Writes a picture of the window as the user sees it, frame included, to a PNG file.
[[nodiscard]] bool SaveWindowPicture(HWND window, const std::string& path);

// Calls `tick` on the user-interface thread every `milliseconds` while it lives, from
// whichever loop that thread runs (ours, a message box's).
class TestTimer {
 public:
  TestTimer(int milliseconds, std::function<void()> tick);
  TestTimer(const TestTimer&) = delete;
  TestTimer& operator=(const TestTimer&) = delete;
  ~TestTimer();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Dismisses the platform's message box that is up, as its OK button does; false when none
// is up.
bool DismissMessageBox();
