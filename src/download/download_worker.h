// The download worker: the body of the thread that fetches every file of a parsed run.
#pragma once

#include "platform/win_types.h"

// Fetches every entry of the dialog's file table into place under the current directory,
// in table order, stopping at the first failure; then closes and deletes the temporary
// manifest, shows the outcome and enables both buttons again. `parameter` is the main
// dialog. Returns 0 when every file was fetched, 3 when the run stopped at a failure. Once
// the dialog's window is gone the run stops at the file in hand and shows nothing.
UINT DownloadAllFile(void* parameter);
