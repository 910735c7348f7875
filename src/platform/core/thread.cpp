/*
 * Runs each worker procedure on a std::thread whose CWinThread is owned by a process-wide
 * registry. AfxBeginThread starts the thread, then, under the registry's mutex, drops the threads
 * that have ended (destroying a CWinThread joins it) and keeps the new one. AfxWaitForThread takes
 * its thread back out of the registry under the same mutex and joins it after releasing the lock,
 * so other threads can start meanwhile.
 */
#include "platform/core/thread.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

CWinThread::CWinThread(AFX_THREADPROC procedure, void* parameter)
    : procedure_(procedure), parameter_(parameter) {}

CWinThread::~CWinThread() { Join(); }

bool CWinThread::Start() {
  try {
    thread_ = std::thread([this] {
      UINT code = procedure_(parameter_);
      // The exit code is stored before finished_ with release order, so a caller whose acquire
      // load sees Finished() true also sees the code.
      exitCode_.store(code, std::memory_order_release);
      finished_.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CWinThread::Join() {
  // Joining from the thread itself would throw, so that case returns without waiting.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

namespace {

struct ThreadRegistry {
  std::mutex mutex;
  std::vector<std::unique_ptr<CWinThread>> threads;
};

ThreadRegistry& Registry() {
  static ThreadRegistry registry;
  return registry;
}

}  // namespace

CWinThread* AfxBeginThread(AFX_THREADPROC procedure, void* parameter, int /*priority*/,
                           UINT /*stackSize*/, DWORD /*createFlags*/, void* /*security*/) {
  if (procedure == nullptr) return nullptr;
  auto thread = std::make_unique<CWinThread>(procedure, parameter);
  if (!thread->Start()) return nullptr;
  ThreadRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Threads that have ended are joined and dropped here, so a long session does not
  // accumulate them; a thread object stays valid at least until the next thread starts.
  std::erase_if(registry.threads, [](const std::unique_ptr<CWinThread>& t) { return t->Finished(); });
  registry.threads.push_back(std::move(thread));
  return registry.threads.back().get();
}

void AfxWaitForThread(CWinThread* thread) {
  if (thread == nullptr) return;
  std::unique_ptr<CWinThread> owned;
  {
    ThreadRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = std::find_if(registry.threads.begin(), registry.threads.end(),
                           [&](const std::unique_ptr<CWinThread>& t) { return t.get() == thread; });
    if (it == registry.threads.end()) return;  // dropped: it had ended
    owned = std::move(*it);
    registry.threads.erase(it);
  }
  owned->Join();
}
