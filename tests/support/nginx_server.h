// Test support: nginx run by the test itself from the users' configuration
// (hosting/nginx.conf.in) on a free loopback port. Needs /usr/sbin/nginx (scripts/setup
// installs it) and the repository's root as TARVELLO_SOURCE_DIR at build time.
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/temp_dir.h"

// A TCP connection to 127.0.0.1:`port`, or -1. The caller closes it.
int ConnectLoopback(int port);

// nginx run from the users' configuration, in the foreground, as a child of the test, on a
// free loopback port, with its runtime folder (pid, logs, temporary paths) in a fresh
// temporary folder. ok() once it accepts connections; otherwise error() says why. The
// destructor stops it and reaps it; should the test process die first, the kernel sends
// nginx SIGTERM.
class NginxServer {
 public:
  explicit NginxServer(const std::string& root);
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;
  ~NginxServer() { Stop(); }

  [[nodiscard]] bool ok() const { return ready_; }
  [[nodiscard]] const std::string& error() const { return error_; }
  int Port() const { return port_; }
  // The whole access log (the configuration's "tarvello" format) and error log so far.
  [[nodiscard]] std::string AccessLog() const;
  [[nodiscard]] std::string ErrorLog() const;

 private:
  bool Start(const std::string& root, int port);
  bool Fail(std::string why);
  // SIGTERM (nginx's fast shutdown: the master stops its workers, then itself), a bounded
  // wait, and SIGKILL to the whole group if it is still there.
  void Stop();

  ScopedTempDir runtime_;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int port_ = 0;
  bool ready_ = false;
  std::string error_;
};
