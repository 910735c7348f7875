/*
 * Runs nginx as a child of the test. Start fills the repository's configuration template with a
 * port, the served root and the runtime folder, writes the result there, forks and execs nginx,
 * and polls until a pid file exists and a loopback connection succeeds. The constructor calls
 * Start up to three times; Stop signals and reaps the child. pid_ and pidfd_ track the child for
 * Stop, error_ keeps the last failure and port_ the last port tried.
 */
#include "tests/support/nginx_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kNginx = "/usr/sbin/nginx";

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again and cannot loop.
void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

// The first "@NAME@" left in `text` (NAME of capitals and '_'), or "".
std::string Placeholder(const std::string& text) {
  // For "x@ab@CD@" the '@' at 1 is skipped because a lower-case letter follows it, and the one at
  // 4 gives "@CD@". "@@" never counts, because NAME must be non-empty.
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
    size_t end = at + 1;
    while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') || text[end] == '_')) ++end;
    if (end > at + 1 && end < text.size() && text[end] == '@') return text.substr(at, end - at + 1);
  }
  return "";
}

// A loopback port that was free a moment ago (the kernel's pick), or 0.
int FreePort() {
  // Binding to port 0 lets the kernel pick the port, and getsockname reads it back. The socket is
  // closed at once so that nginx can take the port.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

}  // namespace

int ConnectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

NginxServer::NginxServer(const std::string& root) {
  if (!runtime_.ok()) {
    error_ = "no runtime folder";
    return;
  }
  // A port picked here can be taken by someone else before nginx binds it.
  for (int attempt = 0; attempt < 3 && !ready_; ++attempt) {
    ready_ = Start(root, FreePort());
    // Only a lost port is worth another try with a fresh one. Any other failure ends the loop with
    // its message left in error_.
    if (!ready_ && ErrorLog().find("Address already in use") == std::string::npos) break;
  }
}
std::string NginxServer::AccessLog() const { return ReadTreeFile(runtime_.path(), "access.log"); }

std::string NginxServer::ErrorLog() const { return ReadTreeFile(runtime_.path(), "error.log"); }

bool NginxServer::Start(const std::string& root, int port) {
  port_ = port;
  if (port == 0) return Fail("no free loopback port");
  std::string conf = ReadTreeFile(TARVELLO_SOURCE_DIR, "hosting/nginx.conf.in");
  if (conf == "<missing>") return Fail("hosting/nginx.conf.in cannot be read");
  ReplaceAll(&conf, "@LISTEN@", "127.0.0.1:" + std::to_string(port));
  ReplaceAll(&conf, "@ROOT@", root);
  ReplaceAll(&conf, "@RUNTIME@", runtime_.path());
  // Any @NAME@ still present means the template asks for a value this code does not supply, so
  // nginx is not started with it.
  std::string left = Placeholder(conf);
  if (!left.empty()) return Fail("the template holds a placeholder that is not filled: " + left);
  const std::string confPath = runtime_.Join("nginx.conf");
  const std::string stderrPath = runtime_.Join("nginx.stderr");
  const std::string prefix = runtime_.path() + "/";
  std::error_code ignored;
  // A pid file left from an earlier attempt would pass the readiness check at once. Removing
  // error.log limits ErrorLog() to this launch.
  fs::remove(runtime_.Join("error.log"), ignored);
  fs::remove(runtime_.Join("nginx.pid"), ignored);
  if (!WriteFileBytes(confPath, conf)) return Fail("nginx.conf cannot be written");
  // The binary is checked before forking, so a missing nginx gets this message instead of an exit
  // status of 127.
  if (::access(kNginx, X_OK) != 0) return Fail(std::string("no nginx at ") + kNginx + " (scripts/setup installs it)");

  // Everything the child needs is made before fork(): after it, only calls that are safe
  // in a child of a threaded process.
  const char* argv[] = {kNginx, "-p", prefix.c_str(), "-c", confPath.c_str(), nullptr};
  int output = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (output < 0) return Fail("nginx.stderr cannot be made");
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);  // its own group, so that a stray worker can be killed with it
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the test died between fork and prctl, the death signal was never armed. A changed parent
    // id shows this, and the child leaves.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    ::close_range(3, ~0U, 0);
    ::execv(kNginx, const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(output);
  if (pid_ < 0) return Fail("fork failed");
  // A pidfd becomes readable when the child exits, which lets poll wait for the exit with a
  // timeout.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) return Fail("pidfd_open failed");

  // Ready once the pid file is written (after the port is bound) and a connection is
  // taken; the pause between tries is a wait for nginx's exit.
  const auto end = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < end) {
    std::error_code ec;
    // file_size reports an error as a value above zero, so ec must be checked as well. A non-empty
    // pid file means nginx has already bound the port.
    if (fs::file_size(runtime_.Join("nginx.pid"), ec) > 0 && !ec) {
      int fd = ConnectLoopback(port);
      if (fd >= 0) {
        ::close(fd);
        return true;
      }
    }
    pollfd exited{pidfd_, POLLIN, 0};
    // The 20 ms poll is the pause between tries, and it also catches an early exit.
    if (::poll(&exited, 1, 20) > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      // The child is already reaped here, so Stop must neither signal it nor wait for it again.
      pid_ = -1;
      std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                          : "signal " + std::to_string(WTERMSIG(status));
      return Fail("nginx ended at once (" + how + "):\n" + ReadTreeFile(runtime_.path(), "nginx.stderr"));
    }
  }
  Stop();
  return Fail("nginx did not accept connections within 15 s:\n" + ErrorLog());
}

bool NginxServer::Fail(std::string why) {
  error_ = std::move(why);
  return false;
}

void NginxServer::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    pollfd exited{pidfd_, POLLIN, 0};
    // Without a pidfd there is nothing to wait on, so Stop goes straight to SIGKILL. The negative
    // id reaches the whole group that setpgid created.
    if (pidfd_ < 0 || ::poll(&exited, 1, 10000) <= 0) {
      std::fprintf(stderr, "NginxServer: nginx did not stop on SIGTERM; killing it\n");
      ::kill(-pid_, SIGKILL);
    }
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
}
