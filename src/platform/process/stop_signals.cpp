// The process-wide stop request, shared by every system's way of taking it.
#include "platform/process/stop_signals.h"

#include <atomic>

#include "platform/core/ui_thread.h"

namespace {

std::atomic<StopCause> g_stop{StopCause::None};

}  // namespace

StopCause RequestedStop() { return g_stop.load(std::memory_order_acquire); }

void RequestStop(StopCause cause) {
  if (cause == StopCause::None) return;
  StopCause none = StopCause::None;
  (void)g_stop.compare_exchange_strong(none, cause, std::memory_order_acq_rel);
  // Woken even when an earlier request was kept: a loop that started after that request's
  // wake-up still learns of it.
  WakeUiThread();
}

void ClearStopRequest() { g_stop.store(StopCause::None, std::memory_order_release); }
