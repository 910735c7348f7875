#include "download/commit_order.h"

#include <utility>

#include "log/log_print.h"

CommitOrder::CommitOrder(CTarvelloDlg* dialog, IBindStatusCallback* shown)
    : dialog_(dialog), shown_(shown), committer_([this] {
        std::lock_guard<std::mutex> lock(mutex_);
        (void)ShowKnown();
      }) {}

CommitOrder::~CommitOrder() { committer_.DiscardQueued(); }

void CommitOrder::Queue(std::unique_ptr<CardFile> file) {
  const std::size_t size = file->Size();
  const ULONG shownSize = size >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ULONG>(size);
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t position = committer_.Queue(std::move(file));
  waiting_.push_back(Waiting{position, shownSize, std::move(current_)});
  current_.clear();
}

void CommitOrder::Show(std::vector<Progress>* held) {
  for (const Progress& p : *held) (void)shown_->OnProgress(p.progress, p.progressMax, p.statusCode, nullptr);
  held->clear();
}

bool CommitOrder::ShowKnown() {
  if (failed_) return false;
  while (!waiting_.empty()) {
    HRESULT result = S_OK;
    if (!committer_.Result(waiting_.front().position, CardCommitter::Wait::No, &result)) return true;
    if (result != S_OK) {
      failed_ = true;
      waiting_.clear();
      current_.clear();
      return false;
    }
    const ULONG size = waiting_.front().size;
    waiting_.pop_front();
    (void)shown_->OnProgress(size, size, BINDSTATUS_ENDDOWNLOADDATA, nullptr);
    LogPrint(dialog_, ">>DownloadAllFile success!\r\n");
    // The next file's progress, which arrived while this one waited, may show now.
    Show(waiting_.empty() ? &current_ : &waiting_.front().shownBefore);
  }
  return true;
}

bool CommitOrder::ShowCommitted(CardCommitter::Wait wait) {
  std::size_t last = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (wait == CardCommitter::Wait::No || waiting_.empty()) return ShowKnown();
    last = waiting_.back().position;
  }
  // Files are committed in order: once the last is known, all are.
  HRESULT ignored = S_OK;
  (void)committer_.Result(last, CardCommitter::Wait::UntilKnown, &ignored);
  std::lock_guard<std::mutex> lock(mutex_);
  return ShowKnown();
}

HRESULT CommitOrder::OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode, LPCWSTR statusText) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ShowKnown()) return E_ABORT;
  if (waiting_.empty()) return shown_->OnProgress(progress, progressMax, statusCode, statusText);
  current_.push_back(Progress{progress, progressMax, statusCode});
  return S_OK;
}

HRESULT CommitOrder::QueryInterface(REFIID /*riid*/, void** /*object*/) { return E_NOTIMPL; }
ULONG CommitOrder::AddRef() { return 0; }
ULONG CommitOrder::Release() { return 0; }
HRESULT CommitOrder::OnStartBinding(DWORD /*reserved*/, IBinding* /*binding*/) { return E_NOTIMPL; }
HRESULT CommitOrder::GetPriority(LONG* /*priority*/) { return E_NOTIMPL; }
HRESULT CommitOrder::OnLowResource(DWORD /*reserved*/) { return E_NOTIMPL; }
HRESULT CommitOrder::OnStopBinding(HRESULT /*result*/, LPCWSTR /*error*/) { return E_NOTIMPL; }
HRESULT CommitOrder::GetBindInfo(DWORD* /*bindFlags*/, BINDINFO* /*bindInfo*/) { return E_NOTIMPL; }
HRESULT CommitOrder::OnDataAvailable(DWORD /*flags*/, DWORD /*size*/, FORMATETC* /*format*/, STGMEDIUM* /*medium*/) {
  return E_NOTIMPL;
}
HRESULT CommitOrder::OnObjectAvailable(REFIID /*riid*/, IUnknown* /*object*/) { return E_NOTIMPL; }
