// The bounds of a running download, the same for both transports: its time limits (set by
// SetDownloadTimeouts and SetDownloadPaceLimits), the lowest pace of a body, and the check
// that stops a download whose window is gone or whose stop was requested. Internal to the
// platform layer.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/core/win_types.h"

class DownloadStop;

namespace download {

// The limits set by SetDownloadTimeouts and SetDownloadPaceLimits, for a download
// starting now.
[[nodiscard]] std::chrono::milliseconds ConnectLimit();
[[nodiscard]] std::chrono::milliseconds StallLimit();
[[nodiscard]] std::chrono::milliseconds HeadLimit();

// The lowest pace of a body, read from SetDownloadPaceLimits when made: once the final
// reply's head is in, each window of the set time must bring at least the set number of
// bytes, so that a server that trickles a body can hold a download only for as long as a
// slow but moving link would need.
class BodyPace {
 public:
  BodyPace();
  // The final reply's head has ended at `now`, `received` bytes of its body in hand.
  void Start(std::chrono::steady_clock::time_point now, std::int64_t received);
  // Whether the body, `received` bytes of it in all by `now`, has fallen below its pace:
  // a window has passed since the last one ended with fewer bytes than it must bring.
  // False before Start.
  [[nodiscard]] bool TooSlow(std::chrono::steady_clock::time_point now, std::int64_t received);

 private:
  std::int64_t lowestBytes_;
  std::chrono::milliseconds window_;
  bool started_ = false;
  std::chrono::steady_clock::time_point windowStart_;
  std::int64_t windowReceived_ = 0;
};

// The caller's own stop of the downloads run on this thread while it lives (see
// URLDownloadToCardFile). Both transports reach it through ShouldStop, which they ask
// at every step of a transfer, whatever its state, so it needs nothing of their own.
class ThreadStopScope {
 public:
  explicit ThreadStopScope(const DownloadStop* stop);
  ThreadStopScope(const ThreadStopScope&) = delete;
  ThreadStopScope& operator=(const ThreadStopScope&) = delete;
  ~ThreadStopScope();

 private:
  const DownloadStop* previous_;
};

// Whether a download that started while `owner` was the main window (null: none) must
// stop now: its caller's stop (ThreadStopScope) or a stop of the process was requested,
// the window is gone, or the tests' check says so.
[[nodiscard]] bool ShouldStop(HWND owner);

}  // namespace download
