// Test support: the loopback server of the generated runs. Every connection is served on a
// thread of its own, each request with the reply that its path and the run's seed make
// (reply_plan.h), piece by piece at the pace the reply sets. The server watches the
// bounds of time a runner keeps: a runner still on a connection after the time by which a
// reply breaking a bound must have been left is recorded as a violation.
// Nothing here waits without bound: every wait ends when the server is destroyed.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/property/reply_plan.h"
#include "tests/support/socket.h"

namespace property {

class HostileServer {
 public:
  // The reply to a request for a path (its escapes decoded).
  using Replies = std::function<Reply(const std::string& path)>;

  explicit HostileServer(Replies replies);
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;
  // Stops accepting, ends every connection and joins every thread.
  ~HostileServer();

  [[nodiscard]] bool ok() const { return acceptor_.joinable(); }
  int Port() const { return port_; }

  // The paths asked for so far, in the order their requests arrived.
  std::vector<std::string> Requests() const;
  // What the server saw a runner do against a bound, one line each.
  std::vector<std::string> Violations() const;

 private:
  void Accept();
  void Serve(test_socket::Socket connection);
  // Sends `reply` on `connection`; false once the connection is over.
  bool Send(const test_socket::Socket& connection, const std::string& path, const Reply& reply, std::string* pending);

  Replies replies_;
  test_socket::Socket listener_;
  int port_ = -1;
  test_socket::Wakeup wakeup_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::string> violations_;
  // The connections' threads, each with the flag it sets as it ends; the acceptor joins
  // the ended ones as it goes.
  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::list<Connection> connections_;
  std::thread acceptor_;  // last: started once everything above is in place
};

// The path of a request target with its escapes decoded ("/a%20b" is "/a b").
std::string DecodedPath(std::string_view target);

}  // namespace property
