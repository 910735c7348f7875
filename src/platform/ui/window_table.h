// The window table that every window backend shares: one record per live handle with what
// each backend keeps the same way (the window's kind, parent, control id, the object that
// answers its messages, its icons, a progress bar's range), the backend's native state of
// the window beside it, and the rules built on them once: the delivery of messages, the
// standard behaviour of each control kind, the registration of a dialog's windows and their
// release, and the closing of the windows for a requested stop. What differs per backend
// are the primitives of platform/ui/window_backend.h. Only the platform's window code and
// its backends include this header.
//
// The table is touched on the user-interface thread only, except where a function says
// otherwise.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/win_types.h"
#include "platform/ui/control_state.h"
#include "platform/ui/dialog_template.h"

class CDialog;
class CWnd;

enum class WindowKind { Dialog, PushButton, Edit, GroupBox, ProgressBar, StaticText };

// The kind of window that a template's control makes.
WindowKind KindOf(ControlKind kind);

// The backend's native state of one window (its widget, its system window, or its plain
// state), completed by the backend and freed with DestroyBackendWindow.
struct BackendWindow;
struct BackendWindowDeleter {
  void operator()(BackendWindow* window) const;
};
using BackendWindowPtr = std::unique_ptr<BackendWindow, BackendWindowDeleter>;

struct WindowRecord {
  HWND handle = nullptr;
  WindowKind kind = WindowKind::Dialog;
  HWND parent = nullptr;
  int id = 0;
  // The object whose WindowProc answers the handle's messages (the dialog object), or null
  // for a control that answers by its kind.
  CWnd* owner = nullptr;
  HICON icons[2] = {nullptr, nullptr};  // small, big
  // A progress bar's range and position; the backend shows them (ShowBackendProgress).
  ProgressRange progress;
  BackendWindowPtr native;
};

// Records a window under a new live handle and, when it has a parent, as the parent's
// control `id` (FindChildWindow). A progress bar shows its first range at once.
HWND RegisterWindow(WindowKind kind, HWND parent, int id, CWnd* owner, BackendWindowPtr native);

// Releases the handles of `window` and of every child registered under it, and frees their
// native states (the native windows themselves stay). Calls waiting for them complete with
// 0.
void UnregisterWindowTree(HWND window);

// The record of a live handle, or null. A record stays valid until its window is
// unregistered.
WindowRecord* FindWindowRecord(HWND window);

// The live windows for which `matches` answers true, in the order they were made.
std::vector<HWND> FindWindows(const std::function<bool(const WindowRecord&)>& matches);

// Delivers a message to a live window and answers for it: the CWnd that owns the window (a
// dialog) gets it through WindowProc, a control without one gets StandardWindowProc; 0 for
// a window that is gone.
LRESULT DeliverWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The standard behaviour of the window's kind: WM_SETTEXT, WM_GETTEXTLENGTH and WM_GETTEXT
// (a progress bar has no text), WM_SETICON and WM_GETICON (the small and big icon; the
// previous one answered), BM_CLICK (an enabled push button sends WM_COMMAND with BN_CLICKED
// to its parent), the edit and progress messages (platform/ui/control_messages.h); 0 for
// anything else and for a window that is gone.
LRESULT StandardWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Who gives a dialog its first focus after WM_INITDIALOG: the shared code, or the system's
// own dialog manager, which acts on the answer itself.
enum class InitialFocus { GivenHere, LeftToSystem };

// For the backend's OpenBackendDialog, once the dialog's native window and its controls
// exist and before the dialog is first shown: registers the dialog (its handle goes to
// dialog.m_hWnd) with `parent`, and `controls[i]` as the template's control i; records the
// main window when the dialog is AfxGetApp()'s m_pMainWnd; then sends WM_INITDIALOG to the
// dialog's WindowProc and answers its result. With InitialFocus::GivenHere a nonzero answer
// gives the focus to the first tab stop that is visible and enabled.
LRESULT InitialiseDialog(CDialog& dialog, HWND parent, const DialogTemplate& t, BackendWindowPtr dialogWindow,
                         std::vector<BackendWindowPtr> controls, InitialFocus focus);

// Forgets the main window if it is `dialog` and releases the handles of the dialog and of
// its controls (UnregisterWindowTree). Nothing for a handle that is not live.
void ReleaseDialogWindows(HWND dialog);

// A requested stop ends the run as the user would by closing the windows: the boxes and
// other dialogs still open go first (CloseBoxesForStop; their loops run inside the main
// window's, which could not end before them), then the main window as its close box does,
// with the Cancel command. A main window that is closed already is left alone; handles are
// never reused, so a main window made after a cleared request is closed afresh. Called by
// the backend's loop on every wake-up while a stop is requested.
void CloseForStop();

// The index of controls by id, read from any thread: `child` is the control `id` of
// `parent`; the first child recorded with an id is the one found. RemoveChildWindow forgets
// it again, if it is still the one recorded. FindChildWindow answers null for none.
void AddChildWindow(HWND parent, int id, HWND child);
void RemoveChildWindow(HWND parent, int id, HWND child);
HWND FindChildWindow(HWND parent, int id);
