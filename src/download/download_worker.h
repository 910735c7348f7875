// The download worker: the body of the thread that fetches every file of a parsed run.
#pragma once

#include "platform/core/win_types.h"

// How a run of the download worker ended: what DownloadAllFile returns, and so its thread's
// exit code (CWinThread::ExitCode). Callers read this, never the box's text.
enum class DownloadResult : UINT {
  Succeeded = 0,  // every file is in place; the success box was asked for
  Failed = 3,     // the run stopped at a failure; the failure box was asked for
};

// Fetches every entry of the dialog's file table into place under the current directory,
// in table order, stopping at the first failure; then closes and deletes the temporary
// manifest, shows the outcome and enables both buttons again. `parameter` is the main
// dialog. Returns a DownloadResult as a UINT. Once the dialog's window is gone the run
// stops at the file in hand (a failure) and shows nothing.
UINT DownloadAllFile(void* parameter);
