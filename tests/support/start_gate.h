// Test support: a meeting point for a fixed number of threads, so that their work surely
// overlaps. Every wait has a deadline: a thread that is not joined by the others in time
// goes on and is told so, and the test fails instead of hanging.
//
// The rules for waits in the tests (and in code built for Windows): every wait has a bound,
// and each is a mutex with a condition variable and a deadline, never the standard
// library's latches, barriers, semaphores or atomic waits (scripts/check-waits keeps them
// out). The MinGW-w64 GCC 12 library has no system wait for those on Windows and falls
// back to a waiter that reads the value outside the mutex its notifier never takes, so a
// wake-up can be lost and the waiter sleeps for ever. A condition variable whose condition
// is read under its mutex, as here, cannot lose one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class StartGate {
 public:
  explicit StartGate(int count, std::chrono::milliseconds limit = std::chrono::seconds(20))
      : missing_(count), limit_(limit) {}
  StartGate(const StartGate&) = delete;
  StartGate& operator=(const StartGate&) = delete;

  // Counts this thread in and waits until all have arrived. False when the deadline came
  // first; the gate then stays open for the rest, so that no thread waits twice.
  [[nodiscard]] bool ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (missing_ > 0 && --missing_ == 0) {
      lock.unlock();
      allArrived_.notify_all();
      return true;
    }
    if (allArrived_.wait_for(lock, limit_, [&] { return missing_ <= 0; })) return !timedOut_;
    timedOut_ = true;
    missing_ = 0;
    lock.unlock();
    allArrived_.notify_all();
    return false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable allArrived_;
  int missing_;
  bool timedOut_ = false;
  const std::chrono::milliseconds limit_;
};
