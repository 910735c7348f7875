// The headless backend's event loop: a wait on a condition variable that a wake-up (a call
// queued for the user-interface thread, a requested stop, an idle action) ends, followed by
// a pass that handles whatever woke it. Only the headless backend's files include this.
#pragma once

#include <chrono>

namespace tarvello_headless {

enum class Wait { UpToLimit, UntilWoken };

// On the user-interface thread: waits until the loop is woken or, with Wait::UpToLimit,
// until `limit` has passed, then drains the queued calls, runs the idle actions posted so
// far and, once a stop has been requested, closes the windows as the user would.
void RunLoopPass(Wait wait, std::chrono::milliseconds limit = std::chrono::milliseconds(0));

}  // namespace tarvello_headless
