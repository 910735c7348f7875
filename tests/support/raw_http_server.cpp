#include "tests/support/raw_http_server.h"

#include <chrono>
#include <utility>

namespace {

using test_socket::Direction;
using test_socket::Receipt;
using test_socket::Socket;
using test_socket::Wait;

constexpr auto kLongestWait = std::chrono::seconds(30);
// A request head longer than this is not a request of ours: the connection is dropped.
constexpr size_t kLongestHead = 64 * 1024;

}  // namespace

RawHttpServer::RawHttpServer(std::string reply, AfterReply after) : reply_(std::move(reply)), after_(after) {
  Start();
}

RawHttpServer::RawHttpServer(std::string reply, Trickle trickle)
    : reply_(std::move(reply)), after_(AfterReply::Close), trickle_(std::move(trickle)) {
  Start();
}

void RawHttpServer::Start() {
  if (!wakeup_.ok()) return;
  listener_ = test_socket::ListenOnLoopback(&port_);
  if (!listener_.valid()) return;
  thread_ = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
  if (!thread_.joinable()) return;
  wakeup_.Set();
  thread_.join();
}

std::string RawHttpServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void RawHttpServer::Serve() {
  while (test_socket::WaitFor(listener_, Direction::Read, wakeup_, kLongestWait) == Wait::Ready) {
    Socket connection = test_socket::Accept(listener_);
    if (connection.valid()) Answer(connection);
    // Closed here: the client reads the end of the stream.
    test_socket::CloseOrderly(&connection);
  }
}

void RawHttpServer::Answer(const Socket& connection) {
  std::string received;
  for (;;) {
    if (test_socket::ReceiveUntil(connection, "\r\n\r\n", kLongestHead, wakeup_, kLongestWait, &received) !=
        Receipt::Found) {
      return;  // the client closed the connection (or it failed, or the server is going)
    }
    received.erase(0, received.find("\r\n\r\n") + 4);
    requests_.fetch_add(1);
    if (!test_socket::SendAll(connection, reply_, wakeup_, kLongestWait)) return;
    if (!trickle_.piece.empty() && !SendTrickle(connection)) return;
    if (after_ == AfterReply::Close) return;
  }
}

bool RawHttpServer::SendTrickle(const Socket& connection) {
  test_socket::SendAtOnce(connection);
  const auto end = std::chrono::steady_clock::now() + trickle_.total;
  while (std::chrono::steady_clock::now() < end) {
    // Waiting for the client to read: it only ever closes the connection, which ends the
    // trickle at once.
    switch (test_socket::WaitFor(connection, Direction::Read, wakeup_, trickle_.every)) {
      case Wait::TimedOut:
        break;
      case Wait::Ready:
      case Wait::Woken:
      case Wait::Failed:
        return false;
    }
    if (!test_socket::SendAll(connection, trickle_.piece, wakeup_, kLongestWait)) return false;
    trickled_.fetch_add(1);
  }
  return true;
}
