// Message boxes. Every box goes through one replaceable handler: by default a modal box
// on the user-interface thread (a box asked for by another thread is shown there while
// the asking thread waits); tests and the headless runner install their own.
#pragma once

#include <functional>

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"

// Receives the box's title, text and type and returns the button chosen (IDOK).
using MessageBoxHandler = std::function<int(const CString& title, const CString& text, UINT type)>;

// Installs `handler` and returns the one it replaces. An empty handler restores the default.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows a box with the application's title (the executable's name without extension) and
// returns when it has been dismissed. Returns 0 when no box could be shown, for instance
// because the application's main window is gone or a stop was requested (see
// platform/process/stop_signals.h).
int AfxMessageBox(const char16_t* text, UINT type = MB_OK, UINT helpContext = 0);
