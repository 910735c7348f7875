// Test support: what the two in-process test servers (test_server.cpp on cpp-httplib,
// test_server_sockets.cpp on our own socket layer) share whatever carries their bytes: the
// record of request targets and of the rules the test set, the waits of stalled and slow
// answers, the choice of what a request is answered with, and the file lookup below the
// root.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_server.h"

namespace test_server {

// Pieces of a slowly served file.
constexpr std::size_t kSlowPiece = 32 * 1024;
constexpr const char* kBinary = "application/octet-stream";

// How the answer for a path differs from the plain file.
struct Rule {
  bool slow = false;  // the whole file, slowly; else `failure` applies
  TestServer::Failure failure = TestServer::Failure::NotFound;
  std::string location;
  std::chrono::milliseconds pause{0};
};

// The server's record, shared by the test's thread and the threads that serve requests.
class Record {
 public:
  // Records the raw `target` of a request and returns the rule for its decoded `path`.
  [[nodiscard]] std::optional<Rule> Received(const std::string& target, const std::string& path);
  void SetRule(const std::string& path, Rule rule);
  // Lets every answer held in a stall go on.
  void ReleaseStalls();
  // Holds a stalled answer, at most a minute; true when it was released rather than
  // stopped or timed out.
  [[nodiscard]] bool WaitInStall();
  // Waits `pause`; false when the server stops meanwhile.
  [[nodiscard]] bool Pause(std::chrono::milliseconds pause);
  // Ends every wait above, now and from now on.
  void Stop();
  [[nodiscard]] bool Stopping() const { return stopping_.load(); }

  [[nodiscard]] std::vector<std::string> Targets() const;
  [[nodiscard]] int StalledCount() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Rule> rules_;
  std::vector<std::string> targets_;
  std::atomic<bool> stopping_{false};
  int releases_ = 0;
  int stalled_ = 0;
};

// What a GET is answered with.
struct Answer {
  enum class Kind {
    Text,         // `status` with the short plain text `text` (a 404 or a 500)
    Redirect,     // 302 to `location`
    File,         // the whole file at once
    Slowly,       // the whole file in pieces of kSlowPiece, `pause` between them
    ShortBody,    // as TestServer::Failure names them, on the file
    Stall,
    DropMidBody,
  };
  Kind kind = Kind::Text;
  int status = 200;
  const char* reason = "OK";  // the status line's words for `status`
  std::string text;           // Text only
  std::string location;       // Redirect only
  std::chrono::milliseconds pause{0};  // Slowly only
  std::string body;           // the file, for the kinds that send it
};

// The answer to a GET of the decoded URL path `path`, with `rule` the rule for it, from the
// files below `root`: the rule's status answers need no file; a 404 "no such file\n" when
// nothing is served at `path`.
[[nodiscard]] Answer Decide(const std::string& root, const std::string& path, const std::optional<Rule>& rule);

// The file below `root` (UTF-8) that the decoded URL path (UTF-8) names; false for a path
// that could leave the root or is not a regular file.
[[nodiscard]] bool ReadServedFile(const std::string& root, const std::string& urlPath, std::string* bytes);

}  // namespace test_server
