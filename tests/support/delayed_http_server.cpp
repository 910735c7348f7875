/*
 * Runs a loopback HTTP server. One accepter thread takes connections up to a cap and starts a
 * thread for each. That thread reads request heads, takes each one's target and calls Answer.
 * Answer records the request under mutex_, waits out the delay and any hold from the target's rule
 * on changed_, sends the file or a short error text, and records the outcome. The destructor sets
 * stopping_ and wakeup_, so that condition waits and socket waits both end, and then joins every
 * thread.
 */
#include "tests/support/delayed_http_server.h"

#include <algorithm>
#include <utility>

#include "tests/support/test_server_common.h"

namespace {

using Clock = std::chrono::steady_clock;
using test_socket::Direction;
using test_socket::Receipt;
using test_socket::Socket;
using test_socket::Wait;

constexpr auto kIdle = std::chrono::seconds(60);       // a connection or the listener with nothing to do
constexpr auto kLongestHold = std::chrono::seconds(20);
constexpr auto kLongestSend = std::chrono::seconds(60);
// The most bytes a request head may take before the connection is dropped.
constexpr std::size_t kLongestHead = 64 * 1024;
constexpr int kMostConnections = 64;

}  // namespace

DelayedHttpServer::DelayedHttpServer(std::string root, std::chrono::milliseconds delay)
    : root_(std::move(root)), delay_(delay) {
  // When the wakeup or the listener cannot be made, the accepter is never started and ok() is
  // false.
  if (!wakeup_.ok()) return;
  listener_ = test_socket::ListenOnLoopback(&port_);
  if (!listener_.valid()) return;
  accepter_ = std::thread([this] { Accept(); });
}

// stopping_ is set under the lock before notifying, so no hold can miss it. The accepter is joined
// before servers_ is walked, because only the accepter adds to it.
DelayedHttpServer::~DelayedHttpServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  wakeup_.Set();
  if (accepter_.joinable()) accepter_.join();
  // The accepter has ended: no server thread is added any more.
  for (std::thread& server : servers_) server.join();
}

std::string DelayedHttpServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void DelayedHttpServer::SetRule(const std::string& target, Rule rule) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_[target] = rule;
}

std::vector<std::string> DelayedHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> DelayedHttpServer::Answered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answered_;
}

std::vector<std::string> DelayedHttpServer::CutByClient() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cut_;
}

int DelayedHttpServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

int DelayedHttpServer::InFlight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inFlight_;
}

int DelayedHttpServer::PeakInFlight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

void DelayedHttpServer::Accept() {
  // Ends on anything but Ready: kIdle with no new connection, the destructor's wakeup, or an
  // error.
  while (test_socket::WaitFor(listener_, Direction::Read, wakeup_, kIdle) == Wait::Ready) {
    Socket connection = test_socket::Accept(listener_);
    if (!connection.valid()) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // A refused connection goes out of scope here, which closes it.
    if (stopping_ || connections_ >= kMostConnections) continue;  // closed as it goes
    ++connections_;
    servers_.emplace_back([this, c = std::move(connection)]() mutable { Serve(std::move(c)); });
  }
}

void DelayedHttpServer::Serve(Socket connection) {
  test_socket::SendAtOnce(connection);
  std::string received;
  for (;;) {
    // Each round consumes one head; bytes received after it stay in `received` for the next round.
    // The connection ends when no whole head arrives within kLongestHead bytes or kIdle, or on the
    // wakeup.
    if (test_socket::ReceiveUntil(connection, "\r\n\r\n", kLongestHead, wakeup_, kIdle, &received) != Receipt::Found)
      break;
    const std::string head = received.substr(0, received.find("\r\n\r\n"));
    received.erase(0, head.size() + 4);
    // "GET <target> HTTP/1.1": the target is the text between the first two spaces.
    const std::size_t first = head.find(' ');
    // For "GET /a.dat HTTP/1.1", first is 3 and second is 10, so the target is substr(4, 6), which
    // is "/a.dat". A head with fewer than two spaces ends the connection.
    const std::size_t second = first == std::string::npos ? first : head.find(' ', first + 1);
    if (second == std::string::npos) break;
    if (!Answer(connection, head.substr(first + 1, second - first - 1))) break;
  }
  test_socket::CloseOrderly(&connection);
}

bool DelayedHttpServer::Answer(const Socket& connection, const std::string& target) {
  // Taken before the lock, so the delay counts from arrival and not from when the lock was won.
  const Clock::time_point arrived = Clock::now();
  Rule rule;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    requests_.push_back(target);
    peak_ = std::max(peak_, ++inFlight_);
    // Wakes holds waiting on holdUntilRequested, so they check the new count.
    changed_.notify_all();
    // Without a rule the default applies: 200, no hold, no slow pieces.
    if (auto found = rules_.find(target); found != rules_.end()) rule = found->second;
    // The delay first, then whatever the answer is held for, each bounded.
    (void)changed_.wait_until(lock, arrived + delay_, [&] { return stopping_; });
    (void)changed_.wait_until(lock, Clock::now() + kLongestHold, [&] {
      return stopping_ || (static_cast<int>(requests_.size()) >= rule.holdUntilRequested &&
                           static_cast<int>(answered_.size()) >= rule.holdUntilAnswered);
    });
    if (stopping_) return false;
  }

  std::string body;
  int status = rule.status;
  // A missing file turns 200 into 404. Any status but 200 sends the short text, and only 200 is
  // given " OK".
  if (status == 200 && !test_server::ReadServedFile(root_, target, &body)) status = 404;
  if (status != 200) body = "no file here\n";
  const std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  bool whole = false;
  if (test_socket::SendAll(connection, head, wakeup_, kLongestSend)) {
    // Only a 200 answer whose rule sets slowPiece goes in pieces.
    whole = rule.slowPiece == 0 || status != 200 ? test_socket::SendAll(connection, body, wakeup_, kLongestSend)
                                                 : SendSlowly(connection, body, rule);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  --inFlight_;
  (whole ? answered_ : cut_).push_back(target);
  // Wakes holds waiting on holdUntilAnswered.
  changed_.notify_all();
  return whole;
}

// With a 10-byte body and slowPiece 4, pieces of 4, 4 and 2 bytes go out, each followed by a
// pause. Running out of kLongestSend with bytes left returns false, and so does the wakeup ending
// a pause.
bool DelayedHttpServer::SendSlowly(const Socket& connection, std::string_view body, const Rule& rule) {
  const Clock::time_point end = Clock::now() + kLongestSend;
  while (!body.empty() && Clock::now() < end) {
    const std::string_view piece = body.substr(0, rule.slowPiece);
    if (!test_socket::SendAll(connection, piece, wakeup_, kLongestSend)) return false;
    body.remove_prefix(piece.size());
    // The client sends nothing while its answer comes: the connection turning readable
    // means that the client closed it.
    if (test_socket::WaitFor(connection, Direction::Read, wakeup_, rule.slowPause) != Wait::TimedOut) return false;
  }
  return body.empty();
}
