// The stop requests of a POSIX system: SIGTERM, SIGINT and SIGHUP. They are blocked in
// every thread and taken by one thread of their own with sigwait, so no work ever runs in
// an asynchronous signal handler; that thread records the request and wakes the
// user-interface loop. SIGPIPE is ignored, so that a closed pipe fails the write instead
// of killing the process half-way through a file.
#include "platform/process/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

StopCause CauseOf(int number) {
  switch (number) {
    case SIGTERM:
      return StopCause::Terminate;
    case SIGINT:
      return StopCause::Interrupt;
    case SIGHUP:
      return StopCause::HangUp;
    default:
      return StopCause::None;
  }
}

int SignalOf(StopCause cause) {
  switch (cause) {
    case StopCause::Terminate:
      return SIGTERM;
    case StopCause::Interrupt:
      return SIGINT;
    case StopCause::HangUp:
      return SIGHUP;
    case StopCause::BrokenOutput:
      return SIGPIPE;
    case StopCause::None:
      break;
  }
  return 0;
}

bool IsIgnored(int number) {
  struct sigaction current {};
  return sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void SetAction(int number, void (*action)(int)) {
  struct sigaction wanted {};
  wanted.sa_handler = action;
  sigemptyset(&wanted.sa_mask);
  (void)sigaction(number, &wanted, nullptr);
}

}  // namespace

struct StopSignals::Impl {
  sigset_t taken;
  bool any = false;
  std::atomic<bool> closing{false};
  std::thread waiter;

  void Wait() {
    for (;;) {
      int number = 0;
      // sigwait fails only for a set it cannot take, which this one is not.
      if (sigwait(&taken, &number) != 0) return;
      // The destructor wakes this thread with one of its own signals; whatever arrives
      // from then on finds a run that has already ended.
      if (closing.load(std::memory_order_acquire)) return;
      RequestStop(CauseOf(number));
    }
  }

  void Close() {
    if (!waiter.joinable()) return;
    closing.store(true, std::memory_order_release);
    // Sent to that thread alone, so it cannot be taken for a request to the process.
    for (int number : kStopSignals) {
      if (sigismember(&taken, number) == 1) {
        (void)pthread_kill(waiter.native_handle(), number);
        break;
      }
    }
    waiter.join();
  }
};

StopSignals::StopSignals() : impl_(std::make_unique<Impl>()) {
  SetAction(SIGPIPE, SIG_IGN);
  sigemptyset(&impl_->taken);
  for (int number : kStopSignals) {
    // A signal that the parent set to be ignored (nohup's SIGHUP, a background job's
    // SIGINT) is left as it is: whoever started us asked for exactly that.
    if (IsIgnored(number)) continue;
    sigaddset(&impl_->taken, number);
    impl_->any = true;
  }
  if (!impl_->any) return;
  // Blocked here, before any other thread exists, so that every thread started later
  // inherits the mask and only the waiting thread ever takes these signals.
  (void)pthread_sigmask(SIG_BLOCK, &impl_->taken, nullptr);
  try {
    impl_->waiter = std::thread([impl = impl_.get()] { impl->Wait(); });
  } catch (const std::system_error&) {
    // Without the waiting thread the signals keep their default action, as before.
    (void)pthread_sigmask(SIG_UNBLOCK, &impl_->taken, nullptr);
  }
}

StopSignals::~StopSignals() { impl_->Close(); }

void StopSignals::EndProcessIfStopped() {
  const int number = SignalOf(RequestedStop());
  if (number == 0) return;
  impl_->Close();
  // The default action, raised while the signal is blocked in this thread and then
  // unblocked: raise() aims at this thread alone, so the signal is delivered here before
  // the unblocking call returns.
  SetAction(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  (void)pthread_sigmask(SIG_BLOCK, &only, nullptr);
  (void)raise(number);
  (void)pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  // Not reached; should the signal still not end the process, its status says the same.
  _exit(128 + number);
}
