// The windowing system's lifetime in a process: construct one UiPlatform on the thread
// that is to be the user-interface thread before any window is made.
#pragma once

#include <memory>

enum class UiChatter { Shown, Silenced };

// Defined whole by each window backend, with its Impl (the promises of the backend's
// part in platform/ui/window_backend.h).
class UiPlatform {
 public:
  // `argc` and `argv` are the process's command line; the windowing system may take its
  // own options from it. With UiChatter::Silenced the windowing system's diagnostics are
  // dropped instead of going to standard error.
  UiPlatform(int& argc, char** argv, UiChatter chatter = UiChatter::Shown);
  UiPlatform(const UiPlatform&) = delete;
  UiPlatform& operator=(const UiPlatform&) = delete;
  ~UiPlatform();

  // Handles every pending event and queued call once, without waiting.
  static void ProcessPendingEvents();
  // Waits up to `maxMilliseconds` for events or queued calls and handles them.
  static void WaitForEvents(int maxMilliseconds);
  // Runs `action` on the user-interface thread once its loop is next idle.
  static void PostIdle(void (*action)(void* context), void* context);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
