// The throttle of a download's progress notifications (see progress_throttle.h).
#include "platform/net/progress_throttle.h"

namespace download {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

}  // namespace

ULONG Saturate(std::int64_t count) {
  if (count <= 0) return 0;
  return count >= std::int64_t{0xFFFFFFFF} ? 0xFFFFFFFFu : static_cast<ULONG>(count);
}

HRESULT ProgressThrottle::Notify(std::int64_t received, std::int64_t total) {
  if (callback_ == nullptr || received == lastCount_) return S_OK;
  if (total > 0 && received >= total) return S_OK;
  auto now = std::chrono::steady_clock::now();
  if (notified_ && now - last_ < kProgressInterval) return S_OK;
  notified_ = true;
  last_ = now;
  lastCount_ = received;
  // E_ABORT from the callback stops the download.
  return callback_->OnProgress(Saturate(received), Saturate(total), BINDSTATUS_DOWNLOADINGDATA, nullptr) == E_ABORT
             ? E_ABORT
             : S_OK;
}

}  // namespace download
