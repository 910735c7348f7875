// What each window backend (Qt, headless, Win32) provides to the backend-neutral window
// code, and the bookkeeping that code keeps for every backend, so that sending messages,
// finding controls, the liveness of handles, the main window and the loaded icons are
// written once.
#pragma once

#include <span>

#include "platform/win_types.h"

// Provided by the backend.

// Delivers a message to a live window's handlers and answers for it. User-interface
// thread only.
LRESULT DeliverWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Makes the backend's icon from the bytes of an icon file (.ico); null when the bytes are
// no icon the backend can show. DestroyBackendIcon frees one made here.
HICON CreateBackendIcon(std::span<const unsigned char> bytes);
void DestroyBackendIcon(HICON icon);

// Kept by the shared code, for the backends to call.

// Records that `child` is the control `id` of `parent`, so that GetDlgItem finds it from
// any thread; the first child recorded with an id is the one found. RemoveChildWindow
// forgets it again, if it is still the one recorded.
void AddChildWindow(HWND parent, int id, HWND child);
void RemoveChildWindow(HWND parent, int id, HWND child);

// The child of `parent` with the control id `id`, or null. Any thread.
HWND FindChildWindow(HWND parent, int id);

// Records the application's main window (see MainWindowHandle); ForgetMainWindow clears
// it if `window` is the one recorded.
void SetMainWindowHandle(HWND window);
void ForgetMainWindow(HWND window);
