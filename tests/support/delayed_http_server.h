// Test support: a loopback HTTP server that answers each request a fixed delay after it
// arrived, as a far-away server does, serving the files below a root folder. It serves
// many connections at once (a thread each) and records what a test needs to count round
// trips and check the order of a run without network namespaces: the requests in the order
// they arrived, the answers in the order they were sent whole, the connections, and the most
// requests that waited for their answers at once. An answer can also be held until other
// requests have arrived or been answered, fail with a status, or come slowly. On POSIX and
// on Windows alike.
// Nothing it does waits without bound: every hold ends after 20 s at the most, a slow answer
// after a minute, and every wait ends when the server is destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/socket.h"

class DelayedHttpServer {
 public:
  // How the answer for one request target differs from the plain file after the delay.
  struct Rule {
    int status = 200;               // another status answers with a short text, no file
    int holdUntilRequested = 0;     // held until this many requests have arrived in all
    int holdUntilAnswered = 0;      // held until this many answers have been sent whole
    std::size_t slowPiece = 0;      // when not 0, the body goes in pieces of this size...
    std::chrono::milliseconds slowPause{0};  // ...with this pause between them
  };

  // Starts serving `root` (a folder that outlives the server); ok() tells whether it is up.
  DelayedHttpServer(std::string root, std::chrono::milliseconds delay);
  DelayedHttpServer(const DelayedHttpServer&) = delete;
  DelayedHttpServer& operator=(const DelayedHttpServer&) = delete;
  // Ends every hold and answer, closes every connection and joins the threads.
  ~DelayedHttpServer();

  [[nodiscard]] bool ok() const { return accepter_.joinable(); }
  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" + `path`.
  [[nodiscard]] std::string Url(std::string_view path) const;

  // Requests for the raw target `target` ("/upload/TW/a.dat") answer by `rule` from now on.
  void SetRule(const std::string& target, Rule rule);

  // The request targets in the order they arrived.
  [[nodiscard]] std::vector<std::string> Requests() const;
  // The targets whose answers were sent whole, in the order they were.
  [[nodiscard]] std::vector<std::string> Answered() const;
  // The targets whose slow answers the client cut short by closing the connection.
  [[nodiscard]] std::vector<std::string> CutByClient() const;
  [[nodiscard]] int ConnectionCount() const;
  // Requests that have arrived and whose answers are not yet sent whole or cut.
  [[nodiscard]] int InFlight() const;
  // The most requests that were in flight at once.
  [[nodiscard]] int PeakInFlight() const;

 private:
  void Accept();
  void Serve(test_socket::Socket connection);
  // Answers one request; false when the connection must end.
  bool Answer(const test_socket::Socket& connection, const std::string& target);
  // Sends `body` in the rule's pieces; false when the client closed the connection.
  bool SendSlowly(const test_socket::Socket& connection, std::string_view body, const Rule& rule);

  const std::string root_;
  const std::chrono::milliseconds delay_;
  test_socket::Socket listener_;
  int port_ = -1;
  test_socket::Wakeup wakeup_;  // set by the destructor: ends every socket wait

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, Rule> rules_;
  std::vector<std::string> requests_;
  std::vector<std::string> answered_;
  std::vector<std::string> cut_;
  int connections_ = 0;
  int inFlight_ = 0;
  int peak_ = 0;
  std::vector<std::thread> servers_;  // one per connection, joined by the destructor

  std::thread accepter_;  // last: started once everything above is in place
};
