// The bounds of a running download (see download_limits.h).
#include "platform/net/download_limits.h"

#include <atomic>

#include "platform/core/ui_thread.h"
#include "platform/net/url_download.h"
#include "platform/process/stop_signals.h"

namespace download {
namespace {

constexpr long kDefaultConnectMilliseconds = 15000;
constexpr long kDefaultStallMilliseconds = 30000;
// A server that has the file answers within a second or two: half a minute for the head
// is as long as a transfer may go without a byte.
constexpr long kDefaultHeadMilliseconds = 30000;
// 1 KiB/s over half a minute: a 2G mobile link (some 5 KiB/s) passes with room to spare,
// while a server trickling a byte now and then is cut off.
constexpr long kDefaultLowestBytes = 30 * 1024;
constexpr long kDefaultPaceWindowMilliseconds = 30000;

std::atomic<long> g_connectMilliseconds{kDefaultConnectMilliseconds};
std::atomic<long> g_stallMilliseconds{kDefaultStallMilliseconds};
std::atomic<long> g_headMilliseconds{kDefaultHeadMilliseconds};
std::atomic<long> g_lowestBytes{kDefaultLowestBytes};
std::atomic<long> g_paceWindowMilliseconds{kDefaultPaceWindowMilliseconds};
std::atomic<bool (*)()> g_abortCheck{nullptr};
// The stop of the download running on this thread, set by its caller.
thread_local const DownloadStop* t_stop = nullptr;

}  // namespace

ThreadStopScope::ThreadStopScope(const DownloadStop* stop) : previous_(t_stop) { t_stop = stop; }

ThreadStopScope::~ThreadStopScope() { t_stop = previous_; }

std::chrono::milliseconds ConnectLimit() { return std::chrono::milliseconds(g_connectMilliseconds.load()); }
std::chrono::milliseconds StallLimit() { return std::chrono::milliseconds(g_stallMilliseconds.load()); }
std::chrono::milliseconds HeadLimit() { return std::chrono::milliseconds(g_headMilliseconds.load()); }

BodyPace::BodyPace()
    : lowestBytes_(g_lowestBytes.load()), window_(std::chrono::milliseconds(g_paceWindowMilliseconds.load())) {}

void BodyPace::Start(std::chrono::steady_clock::time_point now, std::int64_t received) {
  started_ = true;
  windowStart_ = now;
  windowReceived_ = received;
}

bool BodyPace::TooSlow(std::chrono::steady_clock::time_point now, std::int64_t received) {
  if (!started_ || now - windowStart_ < window_) return false;
  if (received - windowReceived_ < lowestBytes_) return true;
  windowStart_ = now;
  windowReceived_ = received;
  return false;
}

bool ShouldStop(HWND owner) {
  // The caller's own stop holds whatever check the tests installed.
  if (t_stop != nullptr && t_stop->Requested()) return true;
  bool (*check)() = g_abortCheck.load();
  if (check != nullptr) return check();
  return StopRequested() || (owner != nullptr && !IsLiveWindowHandle(owner));
}

}  // namespace download

void SetDownloadTimeouts(long connectMilliseconds, long stallMilliseconds) {
  download::g_connectMilliseconds.store(connectMilliseconds);
  download::g_stallMilliseconds.store(stallMilliseconds);
}

void SetDownloadPaceLimits(long headMilliseconds, long lowestBytes, long windowMilliseconds) {
  download::g_headMilliseconds.store(headMilliseconds);
  download::g_lowestBytes.store(lowestBytes);
  download::g_paceWindowMilliseconds.store(windowMilliseconds);
}

void SetDownloadAbortCheck(bool (*shouldAbort)()) { download::g_abortCheck.store(shouldAbort); }
