// The standard streams of a program run from a terminal or a console.
#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

// Readies standard output and standard error to carry UTF-8 bytes exactly: on Windows they
// are switched to binary mode (no "\n" turned into "\r\n") and a console window is told to
// read what it is given as UTF-8. Nothing to do on POSIX. Call it before the first write.
void UseExactStandardStreams();

enum class StandardStream { Output, Error };

// Writes `text` (UTF-8) to standard output or standard error, whole, and flushes it, for a
// program's lines of text (help, version, usage errors, refusals). On Windows a program of
// the window subsystem is started without standard streams unless the caller redirected
// them: where the stream has no usable handle and the process that started this one has a
// console (a Command Prompt), the text goes to that console instead (attached to at the
// first such write) and shows there exactly as written, whatever the console's code page.
// A stream that has a handle (a pipe, a file, a console) is written as it is; with neither,
// the text goes nowhere, as before. On POSIX it is written to the stream.
void WriteStandardText(StandardStream stream, std::string_view text);

// Whether `stream` is a terminal (a console window on Windows) rather than a pipe or a file.
[[nodiscard]] bool IsTerminal(std::FILE* stream);

// Watches standard output while it lives and, once its reader has gone away, requests
// StopCause::BrokenOutput (see platform/process/stop_signals.h), so that a run stops within a
// moment instead of at its next write there. Nothing is written to the stream. What counts
// as the reader gone: on POSIX a pipe or socket whose other end was closed, or a terminal
// that was hung up (the system reports an error or a hang-up on the descriptor, which wakes
// the watch at once); on Windows a pipe whose state says that its other end closed or was
// disconnected, looked at every 100 ms (the system gives no wait for it; a pipe handle
// without the right to read its attributes is not watched). A file, the null device, a
// console or a stream that is not open is never taken for one. Where the watch cannot see
// it, the next write that fails stops the run as before (the writer requests the stop).
// Construct it after StopSignals, so that its thread inherits the stop signals' mask.
class StandardOutputWatch {
 public:
  StandardOutputWatch();
  StandardOutputWatch(const StandardOutputWatch&) = delete;
  StandardOutputWatch& operator=(const StandardOutputWatch&) = delete;
  // Stops watching; returns once the watch has ended.
  ~StandardOutputWatch();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
