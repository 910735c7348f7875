// The download worker: the body of the thread that fetches every file of a parsed run.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/win_types.h"
#include "platform/net/url_download.h"

class CTarvelloDlg;

// How a run of the download worker ended: what DownloadAllFile returns, and so its thread's
// exit code (CWinThread::ExitCode). Callers read this, never the box's text.
enum class DownloadResult : UINT {
  Succeeded = 0,  // every file is in place; the success box was asked for
  Failed = 3,     // the run stopped at a failure; the failure box was asked for
};

// How many files a run keeps in flight at once, each on a connection of its own: about as
// many as browsers and download tools open to one host. A far-away server then costs a
// round trip per K files rather than per file, and a long fast link is filled.
constexpr int kTransfersPerRun = 6;

// Fetches every entry of the dialog's file table into place below `currentDirectory`,
// keeping up to `transfers` downloads going at once (1: one after another), each into its
// own card file; the files go in place in table order. What `shown` and the log receive is
// exactly what a run that fetched one file after another would show: the folders are made
// in table order, only the first file not yet in place shows its progress, and every
// success line comes in order. True once every file is in place. At the first failure in
// table order its line is logged after the files before it are shown done, the downloads
// after it are stopped, whatever they wait for, and none of their files is touched (their
// targets keep their bytes, their temporaries go), and the result is false; no download is
// still running when this returns. A window closed during the run stops every download.
// A run that does not succeed removes the folders it made that are still empty (those of
// the failed file and the files after it), deepest first; folders that existed before the
// run, and those that hold anything, stay.
// For tests and tools: how many downloads the runs started afterwards keep going at once,
// from 1 to kTransfersPerRun (values outside are taken as the nearest); kTransfersPerRun
// until set.
void SetTransfersPerRun(int transfers);

[[nodiscard]] bool FetchFiles(CTarvelloDlg* dialog, const CString& currentDirectory, IBindStatusCallback* shown,
                              int transfers);

// Fetches every entry of the dialog's file table into place under the current directory
// (FetchFiles, with the transfers SetTransfersPerRun gave), stopping at the first failure; then closes and
// deletes the temporary manifest, shows the outcome and enables both buttons again.
// `parameter` is the main dialog. Returns a DownloadResult as a UINT. Once the dialog's window is gone the run
// stops at the file in hand (a failure) and shows nothing.
UINT DownloadAllFile(void* parameter);
