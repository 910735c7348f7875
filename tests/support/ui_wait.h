// Test support: runs the user-interface loop on the calling (user-interface) thread until a
// condition holds, bounded by time rather than by a number of loop turns: how many turns a
// worker needs to be served depends on the machine and on what else runs on it.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/ui_platform.h"
#include "platform/ui/dialog.h"

// Serves the loop until `done()` holds; false when `limit` passed first.
template <class Done>
[[nodiscard]] bool PumpUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    UiPlatform::ProcessPendingEvents();
    std::this_thread::yield();
  }
  return true;
}

// Serves the loop for `worker`, which sends to `window`, until it sets `done`, then joins
// it. When the deadline comes first, `window` is destroyed: a send still waiting then
// returns 0, so the worker ends and the join cannot hang. False in that case.
[[nodiscard]] inline bool ServeAndJoin(std::thread& worker, const std::atomic<bool>& done, CDialog& window,
                                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const bool served = PumpUntil([&] { return done.load(); }, limit);
  if (!served) window.DestroyWindow();
  worker.join();
  return served;
}
