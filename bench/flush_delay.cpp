// flush_delay: makes every flush to the device cost what it costs on a memory card behind a
// USB reader, for the benchmark. Loaded ahead of the C library with LD_PRELOAD:
//
//   LD_PRELOAD=build/default/bench/libflush_delay.so TARVELLO_FLUSH_DELAY_MS=20 command...
//
// fsync, fdatasync, syncfs and sync each sleep TARVELLO_FLUSH_DELAY_MS milliseconds (a
// decimal number; unset or empty: no delay) and then call the real function, whose result
// and errno they return unchanged. sync_file_range is left alone: it only starts the
// write-back and waits for nothing, so a slow card does not make it slower.
//
// With TARVELLO_FLUSH_COUNT_FILE set, the process appends one line to that file when it
// exits: the number of flushes it made, so that a benchmark can tell how many it paid for.
// A process that ends without running its exit handlers (_exit, a signal) appends nothing.
//
// A malformed delay ends the process at load time with a message and exit status 125:
// a benchmark that silently ran without its delay would report figures of the wrong card.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

std::atomic<unsigned long> g_flushes{0};

// The delay in nanoseconds, read once at load time.
long long g_delayNanoseconds = 0;

void Fail(const char* message) {
  (void)::write(STDERR_FILENO, message, std::strlen(message));
  ::_exit(125);
}

// Resolves the next definition of `name` after this library (the C library's), or ends
// the process: without the real function the wrapper could only fail every flush.
void* RealFunction(const char* name) {
  void* function = ::dlsym(RTLD_NEXT, name);
  if (function == nullptr) Fail("flush_delay: a flush function of the C library is missing\n");
  return function;
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(RealFunction(name));
}

// Sleeps the whole delay, to an absolute deadline so that a signal handled meanwhile does
// not shorten it, and keeps the caller's errno.
void Delay() {
  g_flushes.fetch_add(1, std::memory_order_relaxed);
  if (g_delayNanoseconds <= 0) return;
  const int savedErrno = errno;
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  long long nanoseconds = deadline.tv_nsec + g_delayNanoseconds;
  deadline.tv_sec += static_cast<time_t>(nanoseconds / 1000000000);
  deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
  errno = savedErrno;
}

__attribute__((constructor)) void ReadDelay() {
  const char* text = std::getenv("TARVELLO_FLUSH_DELAY_MS");
  if (text == nullptr || *text == '\0') return;
  char* end = nullptr;
  const double milliseconds = std::strtod(text, &end);
  if (*end != '\0' || !std::isfinite(milliseconds) || milliseconds < 0 || milliseconds > 60000)
    Fail("flush_delay: TARVELLO_FLUSH_DELAY_MS is not a number of milliseconds from 0 to 60000\n");
  g_delayNanoseconds = std::llround(milliseconds * 1e6);
}

__attribute__((destructor)) void WriteCount() {
  const char* path = std::getenv("TARVELLO_FLUSH_COUNT_FILE");
  if (path == nullptr || *path == '\0') return;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;  // the count is extra information; the process's own outcome stands
  char line[32];
  const int length = std::snprintf(line, sizeof line, "%lu\n", g_flushes.load(std::memory_order_relaxed));
  // One write of a few bytes to a file opened for appending: lines of processes that end
  // at the same time do not interleave.
  if (length > 0) (void)::write(fd, line, static_cast<size_t>(length));
  (void)::close(fd);
}

}  // namespace

// The wrappers. Each resolves the real function on its first call (a function-local static
// is initialised once, safely across threads).
extern "C" {

int fsync(int fd) {
  static const auto real = Real<int (*)(int)>("fsync");
  Delay();
  return real(fd);
}

int fdatasync(int fd) {
  static const auto real = Real<int (*)(int)>("fdatasync");
  Delay();
  return real(fd);
}

int syncfs(int fd) noexcept {
  static const auto real = Real<int (*)(int)>("syncfs");
  Delay();
  return real(fd);
}

void sync() noexcept {
  static const auto real = Real<void (*)()>("sync");
  Delay();
  real();
}

}  // extern "C"
