// What the window shows while finished files wait for their commit beside later transfers:
// the same progress and success lines, in the same order, as a run that put each file in
// place before it fetched the next. A file's last progress and its success line appear
// only once it is in place and on the device; the progress that later files report
// meanwhile is held, every position of it, and shown after that.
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

// Lives on the worker's stack for one run. It is the callback that the run's downloads
// report to, and passes what may be shown to `shown`. What a finished commit lets show is
// shown at once from the committer's thread, so that it does not wait for the next report
// of a download that may be stalled; a lock keeps the two threads' showing in order.
class CommitOrder final : public IBindStatusCallback {
 public:
  CommitOrder(CTarvelloDlg* dialog, IBindStatusCallback* shown);
  CommitOrder(const CommitOrder&) = delete;
  CommitOrder& operator=(const CommitOrder&) = delete;
  // Files still queued are discarded: their temporaries go, their targets stay.
  ~CommitOrder();

  // Hands a file whose body is complete to the committer.
  void Queue(std::unique_ptr<CardFile> file);

  // Shows every queued file whose commit has ended, in order, each with its last progress
  // and ">>DownloadAllFile success!\r\n"; with Wait::UntilKnown it first waits for all of
  // them. False once a file has failed: nothing of it or after it is shown.
  [[nodiscard]] bool ShowCommitted(CardCommitter::Wait wait);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT OnStartBinding(DWORD reserved, IBinding* binding) override;
  HRESULT GetPriority(LONG* priority) override;
  HRESULT OnLowResource(DWORD reserved) override;
  // Passed on at once while no file waits, held otherwise. E_ABORT once a queued file has
  // failed, which stops the download in hand.
  HRESULT OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode, LPCWSTR statusText) override;
  HRESULT OnStopBinding(HRESULT result, LPCWSTR error) override;
  HRESULT GetBindInfo(DWORD* bindFlags, BINDINFO* bindInfo) override;
  HRESULT OnDataAvailable(DWORD flags, DWORD size, FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT OnObjectAvailable(REFIID riid, IUnknown* object) override;

 private:
  struct Progress {
    ULONG progress;
    ULONG progressMax;
    ULONG statusCode;
  };
  struct Waiting {
    std::size_t position;         // in the committer
    ULONG size;                   // for its last progress
    std::vector<Progress> shownBefore;  // its own progress, held while files before it waited
  };

  void Show(std::vector<Progress>* held);
  // ShowCommitted without waiting, with the lock held.
  bool ShowKnown();

  CTarvelloDlg* dialog_;
  IBindStatusCallback* shown_;
  std::mutex mutex_;
  std::deque<Waiting> waiting_;
  std::vector<Progress> current_;  // progress of the download in hand, held
  bool failed_ = false;
  // Last, so that it goes first: its thread has ended before anything it uses goes.
  CardCommitter committer_;
};
