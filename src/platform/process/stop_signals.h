// Stopping a run from outside the window: the system asking the process to end (on POSIX
// the signals SIGTERM, SIGINT and SIGHUP) or, for a program that writes to a pipe, the
// reader going away. A requested stop ends the run the way closing the main window does:
// the user-interface loop closes every message box still open and then the main window
// as its close box does, a running download stops with E_ABORT (on any thread, the
// user-interface thread included), no message box is shown any more, and the program's
// normal teardown removes what the run had made for a while. Once that teardown is over,
// StopSignals::EndProcessIfStopped ends the process so that its parent sees why.
#pragma once

#include <memory>

// What asked for the stop.
enum class StopCause {
  None,
  Terminate,     // the system or a user asked the process to end (SIGTERM)
  Interrupt,     // the user interrupted it from its terminal (SIGINT)
  HangUp,        // its terminal went away (SIGHUP)
  BrokenOutput,  // the reader of its standard output went away (seen by StandardOutputWatch,
                 // or a write failed with EPIPE)
};

// The stop requested so far; StopCause::None while there is none. Any thread.
[[nodiscard]] StopCause RequestedStop();
[[nodiscard]] inline bool StopRequested() { return RequestedStop() != StopCause::None; }

// Requests a stop for `cause` and wakes the user-interface loop. The first request is the
// one kept; later ones change nothing. StopCause::None is ignored. Any thread; it never
// blocks on the user-interface thread.
void RequestStop(StopCause cause);

// For tests that request a stop in-process: forgets the request, so that later runs go on
// as usual. Call it once the stopped run's teardown is over.
void ClearStopRequest();

// Takes the system's stop requests for the whole process while it lives. Construct exactly
// one, first thing in main(), before any other thread exists: the threads started later
// inherit what it sets up. A request the process was started to ignore (a hang-up under
// nohup, an interrupt for a background job) stays ignored. A broken pipe never kills the
// process: the write that meets it fails instead, and the writer decides (the headless
// runner requests StopCause::BrokenOutput, as its StandardOutputWatch does, in
// platform/process/console.h, when the reader goes while nothing is being written).
class StopSignals {
 public:
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  // Stops taking the requests; one that arrives from then on waits until the process ends.
  ~StopSignals();

  // After the run's teardown: when a stop was requested, ends the process the way its
  // cause would have ended it without this object (on POSIX by that signal with its
  // default action, SIGPIPE for a broken output), so that a shell shows 128 + the signal's
  // number. Returns only when no stop was requested.
  void EndProcessIfStopped();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
