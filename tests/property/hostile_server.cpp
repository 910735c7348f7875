// The generated runs' loopback server (see hostile_server.h).
#include "tests/property/hostile_server.h"

#include <chrono>
#include <utility>

namespace property {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test_socket::Direction;
using test_socket::Io;
using test_socket::Receipt;
using test_socket::Socket;
using test_socket::Wait;

// How long a connection may sit idle between requests, and how long a piece may take to go.
constexpr auto kIdle = std::chrono::seconds(60);
constexpr auto kSendLimit = std::chrono::seconds(20);
// The head of a request, up to its blank line, may hold at most this many bytes; ReceiveUntil
// takes it as its limit.
constexpr std::size_t kLongestRequest = 64 * 1024;
// More connections at once than a run opens: beyond them, a connection is refused at once.
constexpr std::size_t kMostConnections = 64;

// Accepts upper and lower case; -1 marks any other character, and DecodedPath checks for it before
// it decodes.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Drops the query from the first '?', then turns each '%' and two hex digits into one byte; a '%'
// without two digits after it stays as it is. "/upload/TW/d%3Atwo.dat?x=1" gives
// "/upload/TW/d:two.dat".
std::string DecodedPath(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string path;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() && HexDigit(target[i + 1]) >= 0 && HexDigit(target[i + 2]) >= 0) {
      path.push_back(static_cast<char>(HexDigit(target[i + 1]) * 16 + HexDigit(target[i + 2])));
      i += 2;
    } else {
      path.push_back(target[i]);
    }
  }
  return path;
}

HostileServer::HostileServer(Replies replies) : replies_(std::move(replies)) {
  listener_ = test_socket::ListenOnLoopback(&port_);
  // Without a listener or a wakeup no acceptor starts, so the destructor joins nothing.
  if (!listener_.valid() || !wakeup_.ok()) return;
  acceptor_ = std::thread([this] { Accept(); });
}

HostileServer::~HostileServer() {
  // Every wait of the acceptor and of each connection passes wakeup_, so this one Set ends them
  // all.
  wakeup_.Set();
  if (acceptor_.joinable()) acceptor_.join();
  // The acceptor has ended: no thread is added any more.
  for (Connection& connection : connections_) connection.thread.join();
}

std::vector<std::string> HostileServer::Requests() const {
  // Connection threads append while a test reads, so the copy is taken under the lock.
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> HostileServer::Violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

void HostileServer::Accept() {
  for (;;) {
    // A one-second timeout only loops again; a wakeup or a failed wait ends accepting.
    switch (test_socket::WaitFor(listener_, Direction::Read, wakeup_, std::chrono::seconds(1))) {
      case Wait::Woken:
      case Wait::Failed:
        return;
      case Wait::TimedOut:
        continue;
      case Wait::Ready:
        break;
    }
    Socket connection = test_socket::Accept(listener_);
    if (!connection.valid()) continue;
    // Joins the threads whose Serve has returned before counting, so only live connections count
    // against kMostConnections.
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (!it->ended->load()) {
        ++it;
        continue;
      }
      it->thread.join();
      it = connections_.erase(it);
    }
    if (connections_.size() >= kMostConnections) continue;  // closed as it goes
    test_socket::SendAtOnce(connection);
    // Shared with the thread, which sets it after Serve returns; a join on a set flag waits for
    // little more than the thread's end.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // Only the acceptor touches connections_ until the destructor has joined it, so the list needs
    // no lock.
    connections_.push_back({std::thread([this, ended, c = std::move(connection)]() mutable {
                              Serve(std::move(c));
                              ended->store(true);
                            }),
                            ended});
  }
}

void HostileServer::Serve(Socket connection) {
  std::string pending;
  for (;;) {
    // A timeout, an overlong head, a wakeup or a closed connection ends the connection.
    if (test_socket::ReceiveUntil(connection, "\r\n\r\n", kLongestRequest, wakeup_, kIdle, &pending) != Receipt::Found)
      return;
    const std::size_t end = pending.find("\r\n\r\n");
    const std::string head = pending.substr(0, end);
    // Bytes past the blank line stay in pending as the start of the next request.
    pending.erase(0, end + 4);
    // In "GET /upload/TW/one.dat HTTP/1.1" the path lies between the first and second space; a
    // head without two spaces ends the connection.
    const std::size_t space = head.find(' ');
    const std::size_t second = head.find(' ', space + 1);
    if (space == std::string::npos || second == std::string::npos) return;
    const std::string path = DecodedPath(std::string_view(head).substr(space + 1, second - space - 1));
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(path);
    }
    // Called outside the lock, so a slow reply function holds up no other connection.
    const Reply reply = replies_(path);
    if (!Send(connection, path, reply, &pending)) return;
    switch (reply.ending) {
      case Reply::Ending::KeepOpen:
        continue;
      case Reply::Ending::Close:
        test_socket::CloseOrderly(&connection);
        return;
      case Reply::Ending::Reset:
        test_socket::CloseAbruptly(&connection);
        return;
    }
  }
}

bool HostileServer::Send(const Socket& connection, const std::string& path, const Reply& reply, std::string* pending) {
  // Each piece's time counts from the request, not from the piece before: pieces at 0 and 500 ms
  // leave at about 0 and 500 ms after it.
  const auto requested = Clock::now();
  for (const Piece& piece : reply.pieces) {
    // Waits for the piece's time, watching whether the runner leaves meanwhile.
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(requested + piece.at - Clock::now());
      if (left.count() <= 0) break;
      // Reads while it waits so that a runner that closes shows at once; what it sends is kept in
      // pending for its next request.
      const Wait wait = test_socket::WaitFor(connection, Direction::Read, wakeup_, left);
      if (wait == Wait::Woken || wait == Wait::Failed) return false;
      if (wait == Wait::TimedOut) break;
      char buffer[4096];
      std::size_t count = 0;
      const Io io = test_socket::Receive(connection, buffer, sizeof buffer, &count);
      if (io == Io::Ended || io == Io::Failed) return false;  // the runner left
      if (io == Io::Done) pending->append(buffer, count);
    }
    // A runner that is still connected past the reply's bound is recorded as a violation, and the
    // rest of the reply is not sent.
    if (reply.mustLeaveBy && Clock::now() - requested > *reply.mustLeaveBy) {
      const auto held = std::chrono::duration_cast<milliseconds>(Clock::now() - requested);
      std::lock_guard lock(mutex_);
      violations_.push_back(path + ": the runner still waited " + std::to_string(held.count()) +
                            " ms after its request, on a reply that breaks a bound (" + reply.summary + ")");
      return false;
    }
    // Each piece gets kSendLimit to go; a failed send ends the connection.
    if (!test_socket::SendAll(connection, piece.bytes, wakeup_, kSendLimit)) return false;
  }
  return true;
}

}  // namespace property
