// The headless side of windows: a registry of plain records, one per handle, holding what
// a window of each kind keeps (its text, state, place and icons), and how a handle's
// messages are answered. Only the headless backend's files and tests include this header.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/control_state.h"
#include "platform/ui/headless/headless_controls.h"
#include "platform/core/win_types.h"

class CWnd;

namespace tarvello_headless {

enum class WindowKind { Dialog, PushButton, Edit, GroupBox, ProgressBar, StaticText };

struct WindowRecord {
  WindowKind kind = WindowKind::Dialog;
  HWND parent = nullptr;
  int id = 0;
  // The object whose WindowProc answers the handle's messages (the dialog object), or
  // null for a control that answers by its kind.
  CWnd* owner = nullptr;
  // In pixels, relative to the parent's client area (to the screen for a dialog). Nothing
  // is drawn, so a dialog has no frame: its client area is the whole rectangle.
  RECT rect;
  bool visible = false;
  bool enabled = true;
  bool minimized = false;
  // A push button, a group box, a label or a dialog's caption; the edit control holds its
  // text itself and a progress bar has none.
  std::u16string text;
  EditControl edit;
  ProgressRange progress;
  HICON icons[2] = {nullptr, nullptr};  // small, big
};

// Registers a window under a new handle, with `record` as its state.
HWND RegisterWindow(const WindowRecord& record);

// Releases the handles of `window` and of every child registered under it. Calls waiting
// for them complete with 0.
void UnregisterWindowTree(HWND window);

// The record of a live handle, or null. User-interface thread only; a record stays valid
// until its window is unregistered.
WindowRecord* FindWindow(HWND window);

// The dialogs that are open (made and shown, not ended), in the order they were made.
std::vector<HWND> OpenDialogs();

// Gives the keyboard focus to `window`.
void SetFocusWindow(HWND window);

// Delivers a message on the user-interface thread: to the owner's WindowProc when there is
// one, else to the standard behaviour of the window's kind.
LRESULT DeliverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The standard behaviour of a window's kind for a message.
LRESULT StandardWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace tarvello_headless
