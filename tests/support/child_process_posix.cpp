/*
 * Starts a test's child program with posix_spawnp and collects what it writes. Standard input
 * comes from /dev/null, standard output goes to a pipe or a pseudo-terminal, and standard error
 * goes to a pipe or the same terminal. Native holds the pid, a process descriptor, the test's read
 * ends and the wait status. Pump polls these, appends output to out_ and err_, and calls Reap once
 * the child has ended; `ended` then gates Signal, Pump and the destructor. Exited, ExitCode,
 * TermSignal and Describe read the status only after Reap has stored it.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

// The environment that ChildEnvironment copies and edits for the child.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How long the end of a stream may lag behind the end of the child that wrote it.
constexpr int kEndOfStreamMilliseconds = 5000;

// Leaves the descriptor at -1, so a second call does nothing and every `fd >= 0` test elsewhere
// reads it as closed.
void CloseFd(int* fd) {
  if (*fd >= 0) (void)close(*fd);
  *fd = -1;
}

bool SetCloseOnExec(int fd) { return fcntl(fd, F_SETFD, FD_CLOEXEC) == 0; }

// The test process's environment with the options' changes.
std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // An entry without '=' takes its whole text as its name, because find returns npos and substr
    // clamps.
    std::string_view name = text.substr(0, text.find('='));
    // Names compare case-sensitively. With PATH in options.environment, the inherited PATH entry
    // is dropped here and the new one is appended below, so the child sees exactly one PATH.
    bool replaced = std::any_of(options.unsetEnvironment.begin(), options.unsetEnvironment.end(),
                                [&](const std::string& n) { return n == name; }) ||
                    std::any_of(options.environment.begin(), options.environment.end(),
                                [&](const auto& pair) { return pair.first == name; });
    if (!replaced) result.emplace_back(text);
  }
  for (const auto& [name, value] : options.environment) result.push_back(name + "=" + value);
  return result;
}

// The pointers aim into `texts`' buffers, so `texts` must outlive them and must not change
// meanwhile. The final nullptr ends the array as argv and envp require.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads what `fd` holds now into `sink`; closes it at its end (a pseudo-terminal's master
// reports the end as EIO once the child side is closed).
void Drain(int* fd, std::string* sink) {
  std::array<char, 4096> chunk;
  // A positive read appends and reads again, and EINTR retries. EAGAIN means the non-blocking
  // descriptor is empty for now, so it stays open. End of file or any other error closes it, which
  // Pump takes as that stream's end.
  for (;;) {
    ssize_t n = read(*fd, chunk.data(), chunk.size());
    if (n > 0) {
      sink->append(chunk.data(), static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    CloseFd(fd);
    return;
  }
}

}  // namespace

struct ChildProcess::Native {
  pid_t pid = -1;
  int pidFd = -1;
  int outFd = -1;
  int errFd = -1;
  bool ended = false;
  int status = 0;

  void Reap();
};

// Every failure returns with pid still -1, so ok() is false, and each descriptor opened so far is
// closed first.
ChildProcess::ChildProcess(const ChildOptions& options) : native_(std::make_unique<Native>()) {
  Native& n = *native_;
  int outChild = -1;
  int errPipe[2] = {-1, -1};
  if (pipe2(errPipe, O_CLOEXEC) != 0) return;
  const bool sharedTerminal = options.standardOutput == ChildOptions::Output::SharedTerminal;
  if (options.standardOutput == ChildOptions::Output::Terminal || sharedTerminal) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      CloseFd(&errPipe[0]);
      CloseFd(&errPipe[1]);
      return;
    }
    // Bytes pass unchanged, so the test sees exactly what the program wrote.
    termios mode{};
    if (tcgetattr(slave, &mode) == 0) {
      // With OPOST cleared, a "\n" is not turned into "\r\n" on its way through the terminal.
      mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      (void)tcsetattr(slave, TCSANOW, &mode);
    }
    (void)SetCloseOnExec(master);
    (void)SetCloseOnExec(slave);
    n.outFd = master;
    outChild = slave;
  } else {
    int outPipe[2] = {-1, -1};
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
      CloseFd(&errPipe[0]);
      CloseFd(&errPipe[1]);
      return;
    }
    n.outFd = outPipe[0];
    outChild = outPipe[1];
  }
  // Both read ends are non-blocking so that Drain stops at EAGAIN instead of holding up Pump.
  n.errFd = errPipe[0];
  (void)fcntl(n.outFd, F_SETFL, O_NONBLOCK);
  (void)fcntl(n.errFd, F_SETFL, O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outChild, 1);
  // For SharedTerminal both streams interleave in out_. errPipe[1] then goes to no child and is
  // closed below, so errFd reaches its end at once.
  posix_spawn_file_actions_adddup2(&actions, sharedTerminal ? outChild : errPipe[1], 2);
  if (!options.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  // The child starts with every signal at its default action and a mask of exactly blockedSignals,
  // whatever the test process has set. SIGKILL and SIGSTOP are left out of the set.
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int number : options.blockedSignals) sigaddset(&blocked, number);
  posix_spawnattr_setsigmask(&attributes, &blocked);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argumentTexts{options.program};
  argumentTexts.insert(argumentTexts.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environmentTexts = ChildEnvironment(options);
  std::vector<char*> argv = Pointers(argumentTexts);
  std::vector<char*> envp = Pointers(environmentTexts);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, options.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copies of the child's ends are closed whether or not the spawn worked; while the
  // parent held a writer, its read ends would never see their end.
  CloseFd(&outChild);
  CloseFd(&errPipe[1]);
  if (rc != 0) {
    CloseFd(&n.outFd);
    CloseFd(&n.errFd);
    return;
  }
  n.pid = pid;
  // Through the system call itself: glibc 2.36's <sys/pidfd.h> cannot be used from C++.
  n.pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

ChildProcess::~ChildProcess() {
  Native& n = *native_;
  // A child still running is killed and reaped, so it leaves no zombie behind.
  if (n.pid > 0 && !n.ended) {
    (void)kill(n.pid, SIGKILL);
    n.Reap();
  }
  CloseFd(&n.pidFd);
  CloseFd(&n.outFd);
  CloseFd(&n.errFd);
}

bool ChildProcess::ok() const { return native_->pid > 0; }

bool ChildProcess::Signal(int number) const {
  const Native& n = *native_;
  return n.pid > 0 && !n.ended && kill(n.pid, number) == 0;
}

void ChildProcess::CloseOutput() { CloseFd(&native_->outFd); }

// Blocks until the child ends, retrying on EINTR. When waitpid fails, status becomes 0, which
// reads as exit 0.
void ChildProcess::Native::Reap() {
  int result = 0;
  pid_t rc = -1;
  do {
    rc = waitpid(pid, &result, 0);
  } while (rc < 0 && errno == EINTR);
  ended = true;
  status = rc == pid ? result : 0;
}

// Returns true when `limit` passes with the child still running, and false once it has ended or
// never started.
bool ChildProcess::Pump(std::chrono::milliseconds limit) {
  Native& n = *native_;
  if (n.pid <= 0 || n.ended) return false;
  const auto end = Clock::now() + limit;
  for (;;) {
    std::array<pollfd, 3> watched{};
    nfds_t count = 0;
    // The poll set is rebuilt each round because Drain may have closed a stream. pidFd goes first
    // when it is open, so watched[0] is its entry.
    for (int fd : {n.pidFd, n.outFd, n.errFd})
      if (fd >= 0) watched[count++] = pollfd{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    // A deadline already passed becomes 0, so poll only checks without waiting.
    int rc = poll(watched.data(), count, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    if (rc < 0 && errno != EINTR) return true;
    if (n.outFd >= 0) Drain(&n.outFd, &out_);
    if (n.errFd >= 0) Drain(&n.errFd, &err_);
    // Without a process descriptor the child's end shows as the end of both streams.
    bool exited = n.pidFd >= 0 ? rc > 0 && (watched[0].revents & POLLIN) != 0 : n.outFd < 0 && n.errFd < 0;
    if (exited) {
      n.Reap();
      // What it wrote is in the streams, or about to be (a pseudo-terminal hands it on a
      // moment later); each stream's end follows it.
      for (int* fd : {&n.outFd, &n.errFd}) {
        std::string* sink = fd == &n.outFd ? &out_ : &err_;
        while (*fd >= 0) {
          pollfd one{*fd, POLLIN, 0};
          if (poll(&one, 1, kEndOfStreamMilliseconds) <= 0) break;
          Drain(fd, sink);
        }
      }
      return false;
    }
    if (Clock::now() >= end) return true;
  }
}

bool ChildProcess::WaitForExit(std::chrono::milliseconds limit) {
  (void)Pump(limit);
  return native_->ended;
}

// True only for a normal exit; a child killed by a signal gives false here and -1 from ExitCode.
bool ChildProcess::Exited() const { return native_->ended && WIFEXITED(native_->status); }

int ChildProcess::ExitCode() const { return Exited() ? WEXITSTATUS(native_->status) : -1; }

int ChildProcess::TermSignal() const {
  return native_->ended && WIFSIGNALED(native_->status) ? WTERMSIG(native_->status) : 0;
}

// A child that called exit(3) reads "exit 3"; a status that is neither an exit nor a signal is
// shown raw.
std::string ChildProcess::Describe() const {
  const Native& n = *native_;
  if (!n.ended) return "running";
  if (WIFEXITED(n.status)) return "exit " + std::to_string(WEXITSTATUS(n.status));
  if (WIFSIGNALED(n.status)) return std::string("signal ") + std::to_string(WTERMSIG(n.status)) + " (" +
                                   strsignal(WTERMSIG(n.status)) + ")";
  return "status " + std::to_string(n.status);
}
