// Worker threads.
//
// Every wait between threads in this layer is a mutex, a condition variable whose
// condition is read under that mutex, and where the wait can be bounded, a deadline. The
// standard library's latches, barriers, semaphores and atomic waits are not used: the
// MinGW-w64 GCC 12 library has no system wait for them on Windows, and its fallback can
// lose a wake-up and sleep for ever (scripts/check-waits keeps them out).
#pragma once

#include <atomic>
#include <thread>

#include "platform/core/win_types.h"

using AFX_THREADPROC = UINT (*)(void* parameter);

class CWinThread {
 public:
  CWinThread(AFX_THREADPROC procedure, void* parameter);
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;
  // Joins the thread if it is still running.
  ~CWinThread();

  [[nodiscard]] bool Start();
  // Waits for the thread to end; returns at once when it has ended or never started.
  void Join();
  // True once the thread's procedure has returned. The thread may still be tearing down
  // its thread-local state (the download service's kept connection, for one): Join() or
  // AfxWaitForThread() tells when it is gone.
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  UINT ExitCode() const { return exitCode_.load(std::memory_order_acquire); }

 private:
  AFX_THREADPROC procedure_;
  void* parameter_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  std::atomic<UINT> exitCode_{0};
};

// Starts `procedure(parameter)` on a new thread. Returns the thread object, which the
// platform owns, or null when no thread could be started. The platform drops a thread
// object once its thread has ended and another thread is started; hand the pointer to
// AfxWaitForThread rather than using it after that.
// Priority and stack size are accepted for the callers' sake; the thread runs with the
// system's defaults.
CWinThread* AfxBeginThread(AFX_THREADPROC procedure, void* parameter,
                           int priority = THREAD_PRIORITY_NORMAL, UINT stackSize = 0,
                           DWORD createFlags = 0, void* security = nullptr);

// Waits until the thread started by AfxBeginThread has ended. Returns at once for a thread
// that has ended already, or for null. Never call it on the thread itself.
void AfxWaitForThread(CWinThread* thread);
