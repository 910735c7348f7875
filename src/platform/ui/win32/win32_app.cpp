// The windowing system's lifetime and the framework's entry point on Windows: the loop is
// the thread's message loop, woken for queued calls by a message to a hidden window, which
// every loop the thread runs (ours, a message box's) dispatches.
#include <mutex>
#include <utility>
#include <vector>

#include "platform/process/app.h"
#include "platform/process/stop_signals.h"
#include "platform/ui/ui_platform.h"
#include "platform/core/ui_thread.h"
#include "platform/ui/win32/win32_api.h"
#include "platform/ui/win32/win32_windows.h"
#include "platform/ui/window_backend.h"

namespace {

using IdleAction = std::pair<void (*)(void*), void*>;

struct IdleQueue {
  std::mutex mutex;
  std::vector<IdleAction> actions;
};

IdleQueue& Idle() {
  static IdleQueue queue;
  return queue;
}

// On the user-interface thread, in whichever loop is running: drains the queued calls,
// runs the idle actions posted so far and acts on a requested stop.
void OnWake() {
  DrainUiCalls();
  std::vector<IdleAction> actions;
  {
    std::lock_guard<std::mutex> lock(Idle().mutex);
    actions.swap(Idle().actions);
  }
  for (const IdleAction& action : actions) action.first(action.second);
  if (StopRequested()) CloseForStop();
}

// Any thread; installed as the queue's wake hook, so it also runs under the queue's lock:
// it only posts a message.
void WakeUiLoop() { tarvello_win32::PostWake(); }

}  // namespace

// The system's message boxes still open end as their OK button does.
void CloseBoxesForStop(HWND /*mainWindow*/) { (void)tarvello_win32::CloseMessageBoxes(); }

struct UiPlatform::Impl {};

UiPlatform::UiPlatform(int& /*argc*/, char** /*argv*/, UiChatter /*chatter: the system says nothing*/) {
  // The progress bar's class, and the controls' current look (the manifest asks for the
  // common controls' sixth version), are there only once this has run.
  (void)tarvello_win32::InitCommonControls();
  SetUiThread();
  (void)tarvello_win32::StartWaker(&OnWake);
  tarvello_win32::SetKeyFilter(&tarvello_win32::FilterDialogKey);
  SetUiWakeHook(&WakeUiLoop);
  // A stop requested before there was a loop to wake is acted on as soon as one runs.
  if (StopRequested()) WakeUiLoop();
}

UiPlatform::~UiPlatform() {
  SetUiWakeHook(nullptr);
  DrainUiCalls();
  tarvello_win32::SetKeyFilter(nullptr);
  tarvello_win32::StopWaker();
  // What was posted for a loop that will not run again goes with it.
  std::lock_guard<std::mutex> lock(Idle().mutex);
  Idle().actions.clear();
}

void UiPlatform::ProcessPendingEvents() {
  tarvello_win32::PumpMessages(0);
  DrainUiCalls();
}

void UiPlatform::WaitForEvents(int maxMilliseconds) {
  tarvello_win32::PumpMessages(maxMilliseconds < 0 ? 0 : maxMilliseconds);
  DrainUiCalls();
}

void UiPlatform::PostIdle(void (*action)(void* context), void* context) {
  {
    std::lock_guard<std::mutex> lock(Idle().mutex);
    Idle().actions.emplace_back(action, context);
  }
  tarvello_win32::PostWake();
}
