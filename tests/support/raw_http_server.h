// Test support: a loopback server that answers every request with one canned reply, byte
// for byte, so that a test can send what no well-behaved server would: a reply cut short
// in its headers, conflicting lengths, an unasked-for status or encoding. It listens on
// 127.0.0.1 and a free port and serves one connection at a time on a thread of its own,
// on POSIX and on Windows alike.
// Nothing it does waits without bound: each wait ends when the server is destroyed, and
// after half a minute at most (a trickle, after its own total time).
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/socket.h"

class RawHttpServer {
 public:
  // What happens to a connection once the reply has been written.
  enum class AfterReply {
    Close,     // the connection is closed: the client reads the end of the stream
    KeepOpen,  // the connection stays open and each further request on it gets the same
               // reply, until the client closes it or the server is destroyed
  };

  // More of a reply that comes slowly: after the canned bytes, `piece` again and again,
  // `every` apart, until `total` has passed or the client ends the connection; then the
  // connection is closed. A server that keeps a reply alive a header line, an interim
  // reply or a body byte at a time.
  struct Trickle {
    std::string piece;
    std::chrono::milliseconds every;
    std::chrono::milliseconds total;
  };

  // Starts listening and serving; ok() tells whether the server is up. A request is read
  // up to the blank line that ends its head.
  RawHttpServer(std::string reply, AfterReply after);
  // As above, answering each connection's first request with `reply` and then `trickle`.
  RawHttpServer(std::string reply, Trickle trickle);
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;
  // Stops accepting, closes the open connection and joins the server thread.
  ~RawHttpServer();

  [[nodiscard]] bool ok() const { return thread_.joinable(); }
  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" + `path`.
  [[nodiscard]] std::string Url(std::string_view path) const;
  // The number of request heads read so far; a request is counted before its reply is
  // written.
  [[nodiscard]] int RequestCount() const { return requests_.load(); }
  // The number of trickle pieces written so far, on every connection.
  [[nodiscard]] int TrickledCount() const { return trickled_.load(); }

 private:
  // Starts listening and the server thread.
  void Start();
  void Serve();
  // Answers the requests of one accepted connection.
  void Answer(const test_socket::Socket& connection);

  // Sends the trickle on `connection`; false once the client went away.
  bool SendTrickle(const test_socket::Socket& connection);

  const std::string reply_;
  const AfterReply after_;
  const Trickle trickle_{};
  test_socket::Socket listener_;
  int port_ = -1;
  // Set by the destructor: ends every wait of the server thread.
  test_socket::Wakeup wakeup_;
  std::atomic<int> requests_{0};
  std::atomic<int> trickled_{0};
  std::thread thread_;  // last: started once everything above is in place
};
