// The in-process test server (see test_server.h) on our own socket layer, for the
// Windows build, where Debian's HTTP server library is not available. It speaks the
// little HTTP/1.1 the download service needs: GET, persistent connections, a
// Content-Length on every answer but the chunked one. One thread accepts connections and
// one thread serves each of them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "tests/support/socket.h"
#include "tests/support/test_server.h"
#include "tests/support/test_server_common.h"

namespace {

using test_socket::Direction;
using test_socket::Receipt;
using test_socket::Socket;
using test_socket::Wait;
using test_server::kBinary;
using test_server::kSlowPiece;

// How long a connection may sit idle between requests, or take to send one, and how long
// an answer may wait for the client to take its bytes.
constexpr auto kLongestWait = std::chrono::seconds(60);
constexpr size_t kLongestHead = 64 * 1024;
// Answers go out in pieces of this size, so that a stop cuts a long one short.
constexpr size_t kSendPiece = 64 * 1024;

// How the server side of the connections is ended.
enum class Ending {
  Orderly,  // the client reads the end of the stream
  Abrupt,   // reset: the client's next read or write fails
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a request target, its escapes decoded ("/a%20b.dat?x" is "/a b.dat"); an
// escape that is not one stays as it came.
std::string DecodedPath(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string path;
  for (size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() && HexDigit(target[i + 1]) >= 0 &&
        HexDigit(target[i + 2]) >= 0) {
      path.push_back(static_cast<char>(HexDigit(target[i + 1]) * 16 + HexDigit(target[i + 2])));
      i += 2;
    } else {
      path.push_back(target[i]);
    }
  }
  return path;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

// What the server reads of a request head.
struct Request {
  std::string method;
  std::string target;
  bool keepAlive = true;  // HTTP/1.1 without "Connection: close", or 1.0 asking for it
};

bool ParseRequest(std::string_view head, Request* request) {
  size_t lineEnd = head.find("\r\n");
  std::string_view line = head.substr(0, lineEnd);
  size_t first = line.find(' ');
  size_t last = line.rfind(' ');
  if (first == std::string_view::npos || last == first) return false;
  request->method = std::string(line.substr(0, first));
  request->target = std::string(line.substr(first + 1, last - first - 1));
  const std::string_view version = line.substr(last + 1);
  request->keepAlive = version == "HTTP/1.1";
  std::string_view fields = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
  while (!fields.empty()) {
    size_t end = fields.find("\r\n");
    std::string_view field = fields.substr(0, end);
    fields = end == std::string_view::npos ? std::string_view() : fields.substr(end + 2);
    size_t colon = field.find(':');
    if (colon == std::string_view::npos || !EqualsIgnoringCase(field.substr(0, colon), "connection")) continue;
    std::string_view value = field.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    if (EqualsIgnoringCase(value, "close")) request->keepAlive = false;
    if (EqualsIgnoringCase(value, "keep-alive")) request->keepAlive = true;
  }
  return true;
}

std::string ReplyHead(int status, const char* reason, const char* type, std::optional<size_t> length,
                      bool keepAlive, std::string_view extra = {}) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  if (type != nullptr) head += std::string("Content-Type: ") + type + "\r\n";
  if (length) {
    head += "Content-Length: " + std::to_string(*length) + "\r\n";
  } else {
    head += "Transfer-Encoding: chunked\r\n";
  }
  head += extra;
  head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  head += "\r\n";
  return head;
}

// The whole answer of a plain status with a short text.
std::string TextReply(int status, const char* reason, std::string_view text, bool keepAlive) {
  return ReplyHead(status, reason, "text/plain", text.size(), keepAlive) + std::string(text);
}

}  // namespace

struct TestServer::State {
  std::string root;
  Socket listener;
  int port = -1;
  bool running = false;  // the owner's thread only
  bool ended = false;    // the owner's thread only
  std::atomic<int> connections{0};
  // Set when the server goes down: ends every wait on a socket at once.
  test_socket::Wakeup wakeup;
  std::thread acceptor;

  test_server::Record record;
  // How the connections end once the record has stopped; set before it stops.
  std::atomic<Ending> ending{Ending::Orderly};

  std::mutex mutex;  // guards `workers`
  // The threads serving connections; each marks itself done as it ends, and the acceptor
  // joins those before it starts another.
  struct Worker {
    std::thread thread;
    bool done = false;
  };
  std::list<Worker> workers;

  void Accept();
  void Serve(Socket connection, std::list<Worker>::iterator self);
  // Answers one request; false when the connection must end after it.
  bool Answer(const Socket& connection, const Request& request);
  // Sends `bytes`, unless the server goes down first; false when they did not all go.
  bool Send(const Socket& connection, std::string_view bytes);
  // Ends the answers that wait, every connection and every thread; once only.
  void End(Ending how);
};

void TestServer::State::Accept() {
  while (!record.Stopping()) {
    const Wait wait = test_socket::WaitFor(listener, Direction::Read, wakeup, kLongestWait);
    if (wait == Wait::Woken || wait == Wait::Failed) return;
    if (wait == Wait::TimedOut) continue;
    Socket connection = test_socket::Accept(listener);
    if (!connection.valid()) continue;
    connections.fetch_add(1);
    test_socket::SendAtOnce(connection);
    std::list<Worker> finished;
    std::unique_lock<std::mutex> lock(mutex);
    for (auto it = workers.begin(); it != workers.end();) {
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), workers, it);
      it = next;
    }
    auto self = workers.emplace(workers.end());
    self->thread = std::thread([this, self, c = std::move(connection)]() mutable { Serve(std::move(c), self); });
    lock.unlock();
    for (Worker& worker : finished) worker.thread.join();
  }
}

void TestServer::State::Serve(Socket connection, std::list<Worker>::iterator self) {
  std::string received;
  for (;;) {
    if (test_socket::ReceiveUntil(connection, "\r\n\r\n", kLongestHead, wakeup, kLongestWait, &received) !=
        Receipt::Found) {
      break;  // the client closed the connection, it failed, or the server goes down
    }
    const size_t headEnd = received.find("\r\n\r\n");
    Request request;
    const bool parsed = ParseRequest(std::string_view(received).substr(0, headEnd), &request);
    received.erase(0, headEnd + 4);
    if (!parsed) {
      (void)Send(connection, TextReply(400, "Bad Request", "bad request\n", false));
      break;
    }
    if (!Answer(connection, request) || !request.keepAlive || record.Stopping()) break;
  }
  const Ending how = record.Stopping() ? ending.load() : Ending::Orderly;
  if (how == Ending::Abrupt) {
    test_socket::CloseAbruptly(&connection);
  } else {
    test_socket::CloseOrderly(&connection);
  }
  std::lock_guard<std::mutex> lock(mutex);
  self->done = true;
}

bool TestServer::State::Send(const Socket& connection, std::string_view bytes) {
  while (!bytes.empty()) {
    if (record.Stopping()) return false;
    const std::string_view piece = bytes.substr(0, kSendPiece);
    if (!test_socket::SendAll(connection, piece, wakeup, kLongestWait)) return false;
    bytes.remove_prefix(piece.size());
  }
  return true;
}

bool TestServer::State::Answer(const Socket& connection, const Request& request) {
  const bool keepAlive = request.keepAlive;
  const std::string path = DecodedPath(request.target);
  const std::optional<test_server::Rule> rule = record.Received(request.target, path);
  if (request.method != "GET") {
    (void)Send(connection, TextReply(405, "Method Not Allowed", "not allowed\n", false));
    return false;
  }
  const test_server::Answer answer = test_server::Decide(root, path, rule);
  using Kind = test_server::Answer::Kind;
  const std::string_view whole(answer.body);
  const std::string_view half = whole.substr(0, whole.size() / 2);
  switch (answer.kind) {
    case Kind::Text:
      return Send(connection, TextReply(answer.status, answer.reason, answer.text, keepAlive));
    case Kind::Redirect:
      return Send(connection, ReplyHead(answer.status, answer.reason, nullptr, 0, keepAlive,
                                        "Location: " + answer.location + "\r\n"));
    case Kind::File:
      return Send(connection, ReplyHead(200, "OK", kBinary, whole.size(), keepAlive) + answer.body);
    case Kind::Slowly:
      if (!Send(connection, ReplyHead(200, "OK", kBinary, whole.size(), keepAlive))) return false;
      for (size_t offset = 0; offset < whole.size(); offset += kSlowPiece) {
        if (offset > 0 && !record.Pause(answer.pause)) return false;
        if (!Send(connection, whole.substr(offset, kSlowPiece))) return false;
      }
      return true;
    case Kind::ShortBody:
      // The connection ends after half of the promised body.
      (void)Send(connection, ReplyHead(200, "OK", kBinary, whole.size(), keepAlive) + std::string(half));
      return false;
    case Kind::Stall:
      if (!Send(connection, ReplyHead(200, "OK", kBinary, whole.size(), keepAlive) + std::string(half))) return false;
      return record.WaitInStall() && Send(connection, whole.substr(half.size()));
    case Kind::DropMidBody: {
      // One chunk of half the file, then the connection ends without the last chunk.
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", half.size());
      (void)Send(connection,
                 ReplyHead(200, "OK", kBinary, std::nullopt, keepAlive) + size + std::string(half) + "\r\n");
      return false;
    }
  }
  return false;
}

void TestServer::State::End(Ending how) {
  if (ended) return;
  ended = true;
  running = false;
  ending = how;
  record.Stop();
  wakeup.Set();
  if (acceptor.joinable()) acceptor.join();
  // From here on a connection is refused.
  listener.Close();
  std::list<Worker> all;
  {
    std::lock_guard<std::mutex> lock(mutex);
    all.swap(workers);
  }
  for (Worker& worker : all) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

TestServer::TestServer(std::string root) : state_(std::make_unique<State>()) {
  State* s = state_.get();
  s->root = std::move(root);
  if (!s->wakeup.ok()) return;
  s->listener = test_socket::ListenOnLoopback(&s->port);
  if (!s->listener.valid()) return;
  // The socket listens already: connections wait in its queue until the thread takes them.
  s->acceptor = std::thread([s] { s->Accept(); });
  s->running = true;
}

TestServer::~TestServer() { state_->End(Ending::Orderly); }

void TestServer::Stop() { state_->End(Ending::Abrupt); }

bool TestServer::ok() const { return state_->running; }

int TestServer::Port() const { return state_->port; }

std::string TestServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

void TestServer::Fail(const std::string& path, Failure failure, std::string location) {
  state_->record.SetRule(path, test_server::Rule{false, failure, std::move(location), {}});
}

void TestServer::ServeSlowly(const std::string& path, std::chrono::milliseconds pause) {
  state_->record.SetRule(path, test_server::Rule{true, Failure::NotFound, {}, pause});
}

void TestServer::ReleaseStalls() { state_->record.ReleaseStalls(); }

std::vector<std::string> TestServer::RequestTargets() const { return state_->record.Targets(); }

int TestServer::ConnectionCount() const { return state_->connections.load(); }

int TestServer::StalledCount() const { return state_->record.StalledCount(); }
