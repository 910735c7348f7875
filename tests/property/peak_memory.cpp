// Test support: runs a program and writes the peak resident set of it (and of every
// process it waited for) to a file, in KiB, once it has ended.
//
//   property_peak_memory REPORT PROGRAM [ARGUMENT...]
//
// The exit status is the program's, and a program ended by a signal ends this launcher by
// the same signal. SIGTERM, SIGINT and SIGHUP are passed on to the program; a launcher that
// is killed takes the program with it.
//
// Why a launcher of its own: Linux carries the high-water mark of the process that forks
// into the child, across exec too, so the figure that wait4 gives a test process for its
// child is never below the test process's own size. Forked from this small process, the
// program's figure starts from the launcher's size (a few hundred KiB to 2 MiB).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

volatile sig_atomic_t child = 0;

void PassOn(int number) {
  if (child > 0) (void)kill(child, number);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: property_peak_memory REPORT PROGRAM [ARGUMENT...]\n", stderr);
    return 125;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    // The program ends with this launcher, whichever way that goes.
    (void)prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  child = pid;
  struct sigaction action {};
  action.sa_handler = PassOn;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) (void)sigaction(number, &action, nullptr);

  int status = 0;
  rusage usage{};
  pid_t rc = -1;
  do {
    rc = wait4(pid, &status, 0, &usage);
  } while (rc < 0 && errno == EINTR);
  if (rc != pid) return 126;

  // Written whole before the launcher ends, so a reader that saw it end reads it whole.
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(usage.ru_maxrss));
  const int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, text, static_cast<size_t>(length)) != length || close(fd) != 0) return 126;

  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    const int number = WTERMSIG(status);
    (void)signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    (void)sigprocmask(SIG_UNBLOCK, &only, nullptr);
    (void)raise(number);
  }
  return 126;
}
