// The throttle of a download's progress notifications, the same for both transports.
// Internal to the platform layer.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/net/url_download.h"

namespace download {

// A count for OnProgress: negative as 0, beyond 32 bits as 0xFFFFFFFF.
[[nodiscard]] ULONG Saturate(std::int64_t count);

// Sends DOWNLOADINGDATA notifications at most once per 100 ms, only when the count has
// moved and never once the whole known length has arrived (the final notification
// follows as soon as the file is in place, and for a small file that would be the same
// figure twice).
class ProgressThrottle {
 public:
  explicit ProgressThrottle(IBindStatusCallback* callback) : callback_(callback) {}
  // E_ABORT when the callback answered E_ABORT (the download must stop), else S_OK.
  [[nodiscard]] HRESULT Notify(std::int64_t received, std::int64_t total);

 private:
  IBindStatusCallback* callback_;
  bool notified_ = false;
  std::chrono::steady_clock::time_point last_;
  std::int64_t lastCount_ = 0;
};

}  // namespace download
