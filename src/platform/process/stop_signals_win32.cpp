// Stop requests on Windows: the console's control events. Ctrl+C and Ctrl+Break are an
// interrupt, the console window being closed is a hang-up, a log-off or shut-down is a
// request to end. The system calls the handler on a thread of its own; for the last three
// it ends the process as soon as the handler returns, so the handler waits there (within
// the few seconds the system allows) until the run's teardown is over.
#include "platform/process/stop_signals.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace {

// The exit status of a console program ended by Ctrl+C or its console going away.
constexpr UINT kStatusControlCExit = 0xC000013Au;
// ERROR_NO_DATA, "the pipe is being closed": the reader of standard output went away.
constexpr UINT kBrokenOutputExit = 232;
// The system ends the process about 5 s after a close event; the teardown gets most of it.
constexpr DWORD kTeardownWaitMilliseconds = 4500;

std::atomic<HANDLE> g_teardownDone{nullptr};

StopCause CauseOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return StopCause::Interrupt;
    case CTRL_CLOSE_EVENT:
      return StopCause::HangUp;
    default:  // CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT
      return StopCause::Terminate;
  }
}

BOOL WINAPI OnControlEvent(DWORD event) {
  RequestStop(CauseOf(event));
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    HANDLE done = g_teardownDone.load();
    if (done != nullptr) (void)WaitForSingleObject(done, kTeardownWaitMilliseconds);
  }
  return TRUE;  // taken: the process goes on to its teardown
}

}  // namespace

struct StopSignals::Impl {
  HANDLE teardownDone = nullptr;
  bool handling = false;

  void Close() {
    if (handling) {
      (void)SetConsoleCtrlHandler(&OnControlEvent, FALSE);
      handling = false;
    }
    if (teardownDone != nullptr) (void)SetEvent(teardownDone);
  }
};

StopSignals::StopSignals() : impl_(std::make_unique<Impl>()) {
  // Manual reset: every waiting handler call is let go once the teardown is over. The
  // event is never closed, since a handler may still be waiting on it as the process ends.
  impl_->teardownDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_teardownDone.store(impl_->teardownDone);
  impl_->handling = SetConsoleCtrlHandler(&OnControlEvent, TRUE) != 0;
}

StopSignals::~StopSignals() { impl_->Close(); }

void StopSignals::EndProcessIfStopped() {
  const StopCause cause = RequestedStop();
  if (cause == StopCause::None) return;
  impl_->Close();
  (void)std::fflush(nullptr);
  ExitProcess(cause == StopCause::BrokenOutput ? kBrokenOutputExit : kStatusControlCExit);
}
