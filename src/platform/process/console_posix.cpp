#include "platform/process/console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/process/stop_signals.h"

void UseExactStandardStreams() {}

void WriteStandardText(StandardStream stream, std::string_view text) {
  std::FILE* file = stream == StandardStream::Output ? stdout : stderr;
  (void)std::fwrite(text.data(), 1, text.size(), file);
  (void)std::fflush(file);
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

// One thread that sleeps in poll() on standard output, asking for no event: only an error
// (a pipe whose reader has gone), a hang-up (a terminal or a socket that went away) or an
// invalid descriptor ends the wait, and a file or the null device never does. A pipe of its
// own wakes it when the watch ends.
struct StandardOutputWatch::Impl {
  // Its own descriptor of standard output, so that a descriptor 1 closed and reused by
  // someone else meanwhile is never the one watched.
  int output = -1;
  int wakeRead = -1;
  int wakeWrite = -1;
  std::thread watcher;

  void Watch() const {
    pollfd watched[2] = {{output, 0, 0}, {wakeRead, POLLIN, 0}};
    for (;;) {
      if (poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched[1].revents != 0 || (watched[0].revents & POLLNVAL) != 0) return;
      if ((watched[0].revents & (POLLERR | POLLHUP)) != 0) {
        RequestStop(StopCause::BrokenOutput);
        return;
      }
    }
  }

  void CloseAll() {
    for (int* fd : {&output, &wakeRead, &wakeWrite}) {
      if (*fd >= 0) (void)close(*fd);
      *fd = -1;
    }
  }
};

StandardOutputWatch::StandardOutputWatch() : impl_(std::make_unique<Impl>()) {
  Impl& w = *impl_;
  // Without standard output there is nothing to watch.
  w.output = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  int wake[2] = {-1, -1};
  if (w.output < 0 || pipe2(wake, O_CLOEXEC) != 0) {
    w.CloseAll();
    return;
  }
  w.wakeRead = wake[0];
  w.wakeWrite = wake[1];
  try {
    w.watcher = std::thread([&w] { w.Watch(); });
  } catch (const std::system_error&) {
    // Unwatched, a closed output still stops the run at its next write.
    w.CloseAll();
  }
}

StandardOutputWatch::~StandardOutputWatch() {
  Impl& w = *impl_;
  if (w.watcher.joinable()) {
    // Closing the write end wakes the watcher: its poll sees the end of the wake pipe.
    (void)close(w.wakeWrite);
    w.wakeWrite = -1;
    w.watcher.join();
  }
  w.CloseAll();
}
