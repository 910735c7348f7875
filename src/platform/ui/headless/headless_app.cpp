// The user-interface loop without a windowing system, and the framework's entry point.
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/process/app.h"
#include "platform/ui/headless/headless_loop.h"
#include "platform/process/stop_signals.h"
#include "platform/ui/ui_platform.h"
#include "platform/core/ui_thread.h"
#include "platform/ui/window_table.h"

namespace {

using IdleAction = std::pair<void (*)(void*), void*>;

struct EventLoop {
  std::mutex mutex;
  std::condition_variable woken;
  // Set by every wake-up and cleared by the pass that handles it, so a wake-up that comes
  // while no pass waits is not lost: the next wait returns at once.
  bool wakePending = false;
  std::vector<IdleAction> idle;
};

EventLoop& Loop() {
  static EventLoop loop;
  return loop;
}

// Any thread; installed as the queue's wake hook, so it also runs under the queue's lock:
// it takes only the loop's own lock, which is never held while the queue's is taken.
void WakeUiLoop() {
  EventLoop& loop = Loop();
  {
    std::lock_guard<std::mutex> lock(loop.mutex);
    loop.wakePending = true;
  }
  loop.woken.notify_one();
}

}  // namespace

namespace tarvello_headless {

void RunLoopPass(Wait wait, std::chrono::milliseconds limit) {
  EventLoop& loop = Loop();
  std::vector<IdleAction> idle;
  {
    std::unique_lock<std::mutex> lock(loop.mutex);
    auto woken = [&] { return loop.wakePending; };
    if (wait == Wait::UntilWoken) {
      loop.woken.wait(lock, woken);
    } else if (limit.count() > 0) {
      (void)loop.woken.wait_for(lock, limit, woken);
    }
    loop.wakePending = false;
    idle.swap(loop.idle);
  }
  DrainUiCalls();
  for (const IdleAction& action : idle) action.first(action.second);
  if (StopRequested()) CloseForStop();
}

}  // namespace tarvello_headless

struct UiPlatform::Impl {};

UiPlatform::UiPlatform(int& /*argc*/, char** /*argv*/, UiChatter /*chatter: there is none*/) {
  SetUiThread();
  SetUiWakeHook(&WakeUiLoop);
  // A stop requested before there was a loop to wake is acted on as soon as one runs.
  if (StopRequested()) WakeUiLoop();
}

UiPlatform::~UiPlatform() {
  SetUiWakeHook(nullptr);
  DrainUiCalls();
  EventLoop& loop = Loop();
  std::lock_guard<std::mutex> lock(loop.mutex);
  // What was posted for a loop that will not run again goes with it.
  loop.idle.clear();
  loop.wakePending = false;
}

void UiPlatform::ProcessPendingEvents() { tarvello_headless::RunLoopPass(tarvello_headless::Wait::UpToLimit); }

void UiPlatform::WaitForEvents(int maxMilliseconds) {
  tarvello_headless::RunLoopPass(tarvello_headless::Wait::UpToLimit,
                                 std::chrono::milliseconds(maxMilliseconds < 0 ? 0 : maxMilliseconds));
}

void UiPlatform::PostIdle(void (*action)(void* context), void* context) {
  EventLoop& loop = Loop();
  {
    std::lock_guard<std::mutex> lock(loop.mutex);
    loop.idle.emplace_back(action, context);
    loop.wakePending = true;
  }
  loop.woken.notify_one();
}
