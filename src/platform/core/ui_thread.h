// The hand-over of calls from any thread to the user-interface thread, and the liveness
// of window handles. Calls cross threads through this queue (a mutex and a condition
// variable), so every hand-over is visible to race detectors; the windowing system is
// only asked to wake its loop so that the loop drains the queue.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/core/win_types.h"

// Marks the calling thread as the user-interface thread.
void SetUiThread();
bool IsUiThread();

// Installs the function that wakes the user-interface loop so that it calls DrainUiCalls.
// It may be called from any thread.
void SetUiWakeHook(void (*wake)());

// Wakes the user-interface loop through the installed hook, so that it drains the queue and
// looks at whatever else it watches (a requested stop). Does nothing without a hook. Any
// thread. The hook runs under the queue's lock, so once SetUiWakeHook(nullptr) has returned
// no wake-up from here is still on its way to a loop that is going away.
void WakeUiThread();

// Runs `call` on the user-interface thread on behalf of the window `target` and returns its
// result. From another thread it blocks until the user-interface thread has run the call.
// When `target` is not a live window, or is destroyed while the call waits, the call does
// not run and the result is 0.
LRESULT CallOnUiThread(HWND target, const std::function<LRESULT()>& call);

// On the user-interface thread: runs every call that waits in the queue.
void DrainUiCalls();

// The number of calls waiting in the queue. For tests.
std::size_t PendingUiCallCount();

// A new live window handle. Handles are never reused within a process.
HWND AllocateWindowHandle();
// Marks a handle dead and completes every call still waiting for it with 0.
void ReleaseWindowHandle(HWND window);
bool IsLiveWindowHandle(HWND window);

// The handle of the application's main window while it exists, else null. Any thread.
HWND MainWindowHandle();

// Records the application's main window, as the backend's dialog does when it becomes the
// application's m_pMainWnd; ForgetMainWindow clears it if `window` is the one recorded.
void SetMainWindowHandle(HWND window);
void ForgetMainWindow(HWND window);
