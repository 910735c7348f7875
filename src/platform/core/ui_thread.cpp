/*
 * Hands calls from any thread to the user-interface thread through one process-wide queue under a
 * single mutex. A caller queues a PendingCall on its own stack, wakes the loop through the hook
 * and waits on the condition variable until done is set. DrainUiCalls runs each call outside the
 * lock and publishes its result under it. Window handles are counters in a live set, and releasing
 * one completes every call still queued for it with 0.
 */
#include "platform/core/ui_thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace {

struct PendingCall {
  HWND target;
  // Borrowed from the caller of CallOnUiThread, which keeps it alive by blocking until done is
  // set.
  const std::function<LRESULT()>* call;
  LRESULT result = 0;
  bool done = false;
};

struct UiQueue {
  std::mutex mutex;
  std::condition_variable completed;
  std::deque<PendingCall*> pending;
  std::unordered_set<std::uintptr_t> liveHandles;
  // Starts at 1 so that no handle is null, and only grows, so a released handle is never handed
  // out again.
  std::uintptr_t nextHandle = 1;
  std::thread::id uiThread;
  bool uiThreadSet = false;
  void (*wake)() = nullptr;
};

UiQueue& Queue() {
  static UiQueue queue;
  return queue;
}

std::uintptr_t Key(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }

std::atomic<HWND> g_mainWindow{nullptr};

}  // namespace

void SetUiThread() {
  UiQueue& q = Queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.uiThread = std::this_thread::get_id();
  q.uiThreadSet = true;
}

bool IsUiThread() {
  UiQueue& q = Queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  return q.uiThreadSet && q.uiThread == std::this_thread::get_id();
}

void SetUiWakeHook(void (*wake)()) {
  UiQueue& q = Queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.wake = wake;
}

void WakeUiThread() {
  UiQueue& q = Queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  if (q.wake != nullptr) q.wake();
}

LRESULT CallOnUiThread(HWND target, const std::function<LRESULT()>& call) {
  UiQueue& q = Queue();
  // On the UI thread the call runs at once; queueing it would deadlock, since this thread is the
  // one that drains the queue.
  if (IsUiThread()) return IsLiveWindowHandle(target) ? call() : 0;
  PendingCall pending{target, &call};
  void (*wake)() = nullptr;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    // Liveness is checked under the same lock as the push, so ReleaseWindowHandle either sees this
    // entry and completes it, or ran earlier and the call returns 0 here.
    if (q.liveHandles.count(Key(target)) == 0) return 0;
    q.pending.push_back(&pending);
    wake = q.wake;
  }
  if (wake != nullptr) wake();
  std::unique_lock<std::mutex> lock(q.mutex);
  // The predicate is read under the mutex, so a notify_all that lands before this wait begins is
  // not lost.
  q.completed.wait(lock, [&] { return pending.done; });
  return pending.result;
}

void DrainUiCalls() {
  UiQueue& q = Queue();
  for (;;) {
    PendingCall* next = nullptr;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      if (q.pending.empty()) return;
      next = q.pending.front();
      q.pending.pop_front();
    }
    // The call may itself destroy windows, open a message box (whose loop drains this
    // queue again) or queue nothing at all; no lock is held while it runs.
    LRESULT result = IsLiveWindowHandle(next->target) ? (*next->call)() : 0;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      next->result = result;
      next->done = true;
    }
    q.completed.notify_all();
  }
}

HWND AllocateWindowHandle() {
  UiQueue& q = Queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  std::uintptr_t key = q.nextHandle++;
  q.liveHandles.insert(key);
  return reinterpret_cast<HWND>(key);
}

void ReleaseWindowHandle(HWND window) {
  UiQueue& q = Queue();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.liveHandles.erase(Key(window));
    for (auto it = q.pending.begin(); it != q.pending.end();) {
      if ((*it)->target == window) {
        (*it)->result = 0;
        (*it)->done = true;
        it = q.pending.erase(it);
      } else {
        ++it;
      }
    }
  }
  q.completed.notify_all();
}

bool IsLiveWindowHandle(HWND window) {
  if (window == nullptr) return false;
  UiQueue& q = Queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  return q.liveHandles.count(Key(window)) != 0;
}

std::size_t PendingUiCallCount() {
  UiQueue& q = Queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  return q.pending.size();
}

void SetMainWindowHandle(HWND window) { g_mainWindow.store(window, std::memory_order_release); }

void ForgetMainWindow(HWND window) {
  HWND expected = window;
  g_mainWindow.compare_exchange_strong(expected, nullptr);
}

HWND MainWindowHandle() { return g_mainWindow.load(std::memory_order_acquire); }
