// What the window shows while several files of a run are in flight and finished files wait
// for their commit: the same progress and success lines, in the same order, as a run that
// fetched each file and put it in place before it started the next. Only the first file
// that is not yet in place, in the manifest's order, shows its progress as it comes; a
// file's last progress and its success line appear only once it is in place and on the
// device; the progress that later files report meanwhile is held, every position of it,
// and shown once every file before them is done.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/files/card_commit.h"
#include "platform/files/card_file.h"
#include "platform/net/url_download.h"

class CTarvelloDlg;

// Lives on the worker's stack for one run, and passes what may be shown to `shown`. What a
// finished commit lets show is shown at once from the committer's thread, so that it does
// not wait for the next report of a download that may be stalled; a lock keeps the
// threads' showing in order. Every method may be called from any thread.
class CommitOrder final {
 public:
  CommitOrder(CTarvelloDlg* dialog, IBindStatusCallback* shown);
  CommitOrder(const CommitOrder&) = delete;
  CommitOrder& operator=(const CommitOrder&) = delete;
  // Files still queued are discarded: their temporaries go, their targets stay.
  ~CommitOrder();

  // The status callback for the download of file `index` of the run (0 for the first in
  // the manifest's order); it lives as long as the order. Its OnProgress passes the report
  // on at once while every file before `index` is in place and shown and the file itself is
  // not yet queued, and holds it otherwise. It answers E_ABORT, which stops the download,
  // once a queued file has failed or the run was stopped before `index` (StopAfter).
  [[nodiscard]] IBindStatusCallback* ProgressOf(std::size_t index);
  // The stop for the download of file `index`, which lives as long as the order. It is
  // requested at once when the order ends the run before `index` (StopAfter) or a queued
  // file fails, so that the download stops whatever it waits for, a server's head
  // included, where the callback alone would be asked only once a body arrives.
  [[nodiscard]] const DownloadStop& StopOf(std::size_t index);

  // Hands the next file of the run, whose body is complete, to the committer: the first
  // call hands file 0, the next file 1, and so on.
  void Queue(std::unique_ptr<CardFile> file);

  // The run ends at file `index` at the latest (it failed, or cannot be started): the
  // downloads of the files after it are stopped and nothing of them is shown.
  void StopAfter(std::size_t index);

  // Shows every queued file whose commit has ended, in order, each with its last progress
  // and ">>DownloadAllFile success!\r\n"; with Wait::UntilKnown it first waits for all of
  // them. False once a file has failed: nothing of it or after it is shown.
  [[nodiscard]] bool ShowCommitted(CardCommitter::Wait wait);

 private:
  struct Progress {
    ULONG progress;
    ULONG progressMax;
    ULONG statusCode;
  };

  // One file's status callback: it reports to the order with its index.
  class FileProgress final : public IBindStatusCallback {
   public:
    FileProgress(CommitOrder* order, std::size_t index) : order_(order), index_(index) {}
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT OnStartBinding(DWORD reserved, IBinding* binding) override;
    HRESULT GetPriority(LONG* priority) override;
    HRESULT OnLowResource(DWORD reserved) override;
    HRESULT OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode, LPCWSTR statusText) override;
    HRESULT OnStopBinding(HRESULT result, LPCWSTR error) override;
    HRESULT GetBindInfo(DWORD* bindFlags, BINDINFO* bindInfo) override;
    HRESULT OnDataAvailable(DWORD flags, DWORD size, FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT OnObjectAvailable(REFIID riid, IUnknown* object) override;

    // The stop of this file's download.
    DownloadStop stop;

   private:
    CommitOrder* order_;
    std::size_t index_;
  };

  // What the order knows of one file of the run.
  struct File {
    bool queued = false;
    std::size_t position = 0;     // in the committer, once queued
    ULONG size = 0;               // for its last progress, once queued
    std::vector<Progress> held;   // its own progress, held while files before it were not done
  };

  HRESULT Report(std::size_t index, const Progress& progress, LPCWSTR statusText);
  // The record of file `index`, made on first use; with the lock held.
  File& FileAt(std::size_t index);
  // The callback (and stop) of file `index`, made on first use, already stopped when the
  // run ends before it; with the lock held.
  FileProgress& CallbackAt(std::size_t index);
  // Stops the downloads of file `first` and every file after it; with the lock held.
  void StopFrom(std::size_t first);
  // Shows and drops what file `index` holds, if it is a file of the run; with the lock held.
  void ShowHeld(std::size_t index);
  // ShowCommitted without waiting, with the lock held.
  bool ShowKnown();

  CTarvelloDlg* dialog_;
  IBindStatusCallback* shown_;
  std::mutex mutex_;
  std::deque<File> files_;                 // by index; guarded by mutex_
  std::deque<FileProgress> callbacks_;     // by index; stable addresses; guarded by mutex_
  std::size_t done_ = 0;                   // files in place and shown
  std::size_t queued_ = 0;                 // files handed to the committer
  std::size_t lastOfRun_ = static_cast<std::size_t>(-1);  // StopAfter's index
  bool failed_ = false;
  // Last, so that it goes first: its thread has ended before anything it uses goes.
  CardCommitter committer_;
};
