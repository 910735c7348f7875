/*
 * Keeps the window's download progress in the manifest's order while several files download and
 * commit at once. Each file's callback reports through Report, which passes a report straight to
 * `shown` only for the first unfinished file that is not yet queued, and holds any other. Queue
 * hands a complete body to the committer and records its position and size. ShowKnown runs under
 * the lock from Report, ShowCommitted and the committer's thread: it advances done_ over ended
 * commits, shows each file's final progress and success line, then releases the next file's held
 * reports.
 */
#include "download/commit_order.h"

#include <algorithm>
#include <utility>

#include "log/log_print.h"

CommitOrder::CommitOrder(CTarvelloDlg* dialog, IBindStatusCallback* shown)
    : dialog_(dialog), shown_(shown), committer_([this] {
        std::lock_guard<std::mutex> lock(mutex_);
        (void)ShowKnown();
      }) {}

CommitOrder::~CommitOrder() { committer_.DiscardQueued(); }

IBindStatusCallback* CommitOrder::ProgressOf(std::size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  return &CallbackAt(index);
}

const DownloadStop& CommitOrder::StopOf(std::size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  return CallbackAt(index).stop;
}

CommitOrder::FileProgress& CommitOrder::CallbackAt(std::size_t index) {
  while (callbacks_.size() <= index) {
    FileProgress& added = callbacks_.emplace_back(this, callbacks_.size());
    // The new index is size() - 1: with lastOfRun_ at 2, the callback made for index 3 starts with
    // its stop already requested.
    if (failed_ || callbacks_.size() - 1 > lastOfRun_) added.stop.Request();
  }
  return callbacks_[index];
}

void CommitOrder::StopFrom(std::size_t first) {
  for (std::size_t i = first; i < callbacks_.size(); ++i) callbacks_[i].stop.Request();
}

CommitOrder::File& CommitOrder::FileAt(std::size_t index) {
  while (files_.size() <= index) files_.emplace_back();
  return files_[index];
}

void CommitOrder::Queue(std::unique_ptr<CardFile> file) {
  const std::size_t size = file->Size();
  const ULONG shownSize = size >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ULONG>(size);
  std::lock_guard<std::mutex> lock(mutex_);
  File& record = FileAt(queued_);
  record.position = committer_.Queue(std::move(file));
  record.size = shownSize;
  record.queued = true;
  ++queued_;
}

void CommitOrder::StopAfter(std::size_t index) {
  std::lock_guard<std::mutex> lock(mutex_);
  // min keeps the earliest end when StopAfter is called more than once.
  lastOfRun_ = std::min(lastOfRun_, index);
  for (std::size_t i = index + 1; i < files_.size(); ++i) files_[i].held.clear();
  StopFrom(index + 1);
}

void CommitOrder::ShowHeld(std::size_t index) {
  if (index >= files_.size() || index > lastOfRun_) return;
  std::vector<Progress>& held = files_[index].held;
  for (const Progress& p : held) (void)shown_->OnProgress(p.progress, p.progressMax, p.statusCode, nullptr);
  held.clear();
}

bool CommitOrder::ShowKnown() {
  if (failed_) return false;
  while (done_ < queued_) {
    const File& file = files_[done_];
    HRESULT result = S_OK;
    // An unfinished commit ends the walk with done_ unchanged; a later call resumes there.
    if (!committer_.Result(file.position, CardCommitter::Wait::No, &result)) return true;
    if (result != S_OK) {
      failed_ = true;
      // After a failure every held report is dropped and every download stopped, and failed_ makes
      // each later ShowKnown return false.
      for (File& f : files_) f.held.clear();
      StopFrom(0);
      return false;
    }
    (void)shown_->OnProgress(file.size, file.size, BINDSTATUS_ENDDOWNLOADDATA, nullptr);
    LogPrint(dialog_, ">>DownloadAllFile success!\r\n");
    ++done_;
    // The next file's progress, which arrived while the files before it were not done,
    // may show now.
    ShowHeld(done_);
  }
  return true;
}

bool CommitOrder::ShowCommitted(CardCommitter::Wait wait) {
  std::size_t last = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (wait == CardCommitter::Wait::No || done_ == queued_) return ShowKnown();
    // done_ < queued_ here, so queued_ is at least 1 and this names the last queued file.
    last = files_[queued_ - 1].position;
  }
  // Files are committed in order: once the last is known, all are.
  HRESULT ignored = S_OK;
  (void)committer_.Result(last, CardCommitter::Wait::UntilKnown, &ignored);
  std::lock_guard<std::mutex> lock(mutex_);
  return ShowKnown();
}

HRESULT CommitOrder::Report(std::size_t index, const Progress& progress, LPCWSTR statusText) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ShowKnown() || index > lastOfRun_) return E_ABORT;
  File& file = FileAt(index);
  // With files 0 and 1 done, file 2's reports pass through at once, while file 3's are held until
  // done_ reaches 3.
  if (index == done_ && !file.queued)
    return shown_->OnProgress(progress.progress, progress.progressMax, progress.statusCode, statusText);
  file.held.push_back(progress);
  return S_OK;
}

HRESULT CommitOrder::FileProgress::OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode,
                                              LPCWSTR statusText) {
  return order_->Report(index_, Progress{progress, progressMax, statusCode}, statusText);
}

HRESULT CommitOrder::FileProgress::QueryInterface(REFIID /*riid*/, void** /*object*/) { return E_NOTIMPL; }
// Nothing is counted: each callback lives in callbacks_ for as long as the order.
ULONG CommitOrder::FileProgress::AddRef() { return 0; }
ULONG CommitOrder::FileProgress::Release() { return 0; }
HRESULT CommitOrder::FileProgress::OnStartBinding(DWORD /*reserved*/, IBinding* /*binding*/) { return E_NOTIMPL; }
HRESULT CommitOrder::FileProgress::GetPriority(LONG* /*priority*/) { return E_NOTIMPL; }
HRESULT CommitOrder::FileProgress::OnLowResource(DWORD /*reserved*/) { return E_NOTIMPL; }
HRESULT CommitOrder::FileProgress::OnStopBinding(HRESULT /*result*/, LPCWSTR /*error*/) { return E_NOTIMPL; }
HRESULT CommitOrder::FileProgress::GetBindInfo(DWORD* /*bindFlags*/, BINDINFO* /*bindInfo*/) { return E_NOTIMPL; }
HRESULT CommitOrder::FileProgress::OnDataAvailable(DWORD /*flags*/, DWORD /*size*/, FORMATETC* /*format*/,
                                                   STGMEDIUM* /*medium*/) {
  return E_NOTIMPL;
}
HRESULT CommitOrder::FileProgress::OnObjectAvailable(REFIID /*riid*/, IUnknown* /*object*/) { return E_NOTIMPL; }
