// What each window backend (Qt, headless) provides to the backend-neutral window code, so
// that sending messages, finding controls and the liveness of handles are written once.
#pragma once

#include "platform/win_types.h"

// Delivers a message to a live window's handlers and answers for it. User-interface
// thread only.
LRESULT DeliverWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The child of `parent` with the control id `id`, or null. Any thread.
HWND FindChildWindow(HWND parent, int id);
