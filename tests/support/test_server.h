// Test support: an HTTP server inside the test process, on 127.0.0.1 and a free port,
// serving the files below a root folder that the test fills. It records every request
// target as it arrived and can be told to misbehave for a given path, or to go down in the
// middle of a run (Stop). Nothing it does waits without bound: a stalled answer is
// released by the test, ended by Stop() or the destructor, and at most after a minute.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TestServer {
 public:
  // How the answer for a path goes wrong.
  enum class Failure {
    NotFound,     // 404
    ServerError,  // 500
    ShortBody,    // Content-Length of the whole file, half of it sent, connection closed
    Stall,        // Content-Length of the whole file, half of it sent, then nothing until
                  // ReleaseStalls() (the rest follows) or the server stops
    DropMidBody,  // chunked answer, half of the file sent, connection closed
    Redirect,     // 302 to the given location
  };

  // Starts serving `root` (a folder that outlives the server) and returns once the server
  // accepts connections; ok() tells whether it came up.
  explicit TestServer(std::string root);
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  // Ends stalled answers (without the rest of the body), closes every connection in order
  // and stops the server thread. After Stop() nothing is left to do.
  ~TestServer();

  [[nodiscard]] bool ok() const;
  int Port() const;
  // "http://127.0.0.1:<port>" + `path`; `path` is used as given (it should start with '/').
  [[nodiscard]] std::string Url(std::string_view path) const;

  // GET of the URL path `path` (percent-decoded, e.g. "/upload/a b.dat") answers with
  // `failure` from now on. For the body failures the file at that path must exist (of two
  // bytes at least); `location` is used by Redirect only.
  void Fail(const std::string& path, Failure failure, std::string location = {});
  // GET of `path` answers with the whole file, but in pieces of 32 KiB with `pause`
  // between them (a slow but live transfer).
  void ServeSlowly(const std::string& path, std::chrono::milliseconds pause);
  // Lets every stalled answer go on.
  void ReleaseStalls();
  // Goes down at once, like a server that crashes: the listening socket is closed (a later
  // connection is refused), every open connection is reset (the client sees the connection
  // torn down, not an orderly end) without the rest of its answer, stalled and slow answers
  // included, and the server's threads end before this returns. Later calls do nothing.
  // Call it from the thread that owns the server. Port(), Url() and the recorded requests
  // stay available; ok() is false afterwards.
  void Stop();

  // The request targets as received, raw (e.g. "/upload/TW/a%20b.dat"), in order.
  [[nodiscard]] std::vector<std::string> RequestTargets() const;
  // The number of connections accepted so far.
  [[nodiscard]] int ConnectionCount() const;
  // The number of answers now held in a stall.
  [[nodiscard]] int StalledCount() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
