#include "tests/support/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

// Debian's libcpp-httplib is built with these; the layout of the classes the library
// hands to our handlers depends on them, so they must match.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <httplib.h>

#include "tests/support/test_server_common.h"

namespace fs = std::filesystem;

namespace {

using test_server::kBinary;
using test_server::kSlowPiece;

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr size_t kWorkerThreads = 16;

// The library's thread pool, counting what it is given: one task per accepted connection.
class CountingQueue : public httplib::TaskQueue {
 public:
  explicit CountingQueue(std::atomic<int>* connections) : pool_(kWorkerThreads), connections_(connections) {}
  void enqueue(std::function<void()> fn) override {
    connections_->fetch_add(1);
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }
  void on_idle() override { pool_.on_idle(); }

 private:
  httplib::ThreadPool pool_;
  std::atomic<int>* connections_;
};

// How the server side of a connection is ended.
enum class Ending {
  Orderly,  // shutdown(): the client reads the end of the stream
  Abrupt,   // reset (RST): the client's next read or write fails
};

// Ends the server side of every connection to `port` in this process. The library's
// workers otherwise sit out the keep-alive time of an idle connection (the client keeps it
// for reuse) before the server can be joined. The descriptors stay open: the library
// closes them as its workers notice.
void EndAcceptedConnections(int port, Ending ending) {
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    char* tail = nullptr;
    std::string name = it->path().filename().string();
    long fd = std::strtol(name.c_str(), &tail, 10);
    if (tail == name.c_str() || *tail != '\0') continue;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
    if (local.sin_family != AF_INET || ntohs(local.sin_port) != port) continue;
    sockaddr_in peer{};
    length = sizeof peer;
    if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    if (ending == Ending::Abrupt) {
      // Connecting a TCP socket to AF_UNSPEC disconnects it, and Linux answers an
      // established connection's disconnect with a reset, waking every thread that waits
      // on the socket. Where that fails, an orderly end still ends it.
      sockaddr unspecified{};
      unspecified.sa_family = AF_UNSPEC;
      if (::connect(static_cast<int>(fd), &unspecified, sizeof unspecified) == 0) continue;
    }
    ::shutdown(static_cast<int>(fd), SHUT_RDWR);
  }
}

}  // namespace

struct TestServer::State {
  std::string root;
  httplib::Server server;
  std::thread listener;
  std::atomic<bool> listenerDone{false};
  int port = -1;
  bool running = false;
  std::atomic<int> connections{0};
  test_server::Record record;

  void Handle(const httplib::Request& request, httplib::Response& response);
  // Ends the answers that wait, every connection and the server thread; once only.
  void End(Ending ending);
  bool ended = false;  // the owner's thread only
};

void TestServer::State::Handle(const httplib::Request& request, httplib::Response& response) {
  const std::optional<test_server::Rule> rule = record.Received(request.target, request.path);
  test_server::Answer answer = test_server::Decide(root, request.path, rule);
  using Kind = test_server::Answer::Kind;
  switch (answer.kind) {
    case Kind::Text:
      response.status = answer.status;
      response.set_content(answer.text, "text/plain");
      return;
    case Kind::Redirect:
      response.set_redirect(answer.location, answer.status);
      return;
    case Kind::File:
      response.set_content(answer.body, kBinary);
      return;
    default:  // the answers from content providers, below
      break;
  }
  auto body = std::make_shared<std::string>(std::move(answer.body));
  // The content providers below are called again, at the offset reached, until the whole
  // length is sent or one of them returns false, which closes the connection.
  const size_t half = body->size() / 2;
  switch (answer.kind) {
    case Kind::Slowly: {
      auto provider = [this, body, pause = answer.pause](size_t offset, size_t length, httplib::DataSink& sink) {
        return (offset == 0 || record.Pause(pause)) && sink.write(body->data() + offset, std::min(length, kSlowPiece));
      };
      response.set_content_provider(body->size(), kBinary, provider);
      break;
    }
    case Kind::ShortBody:
      response.set_content_provider(body->size(), kBinary,
                                    [body, half](size_t offset, size_t, httplib::DataSink& sink) {
                                      return offset == 0 && sink.write(body->data(), half);
                                    });
      break;
    case Kind::Stall:
      response.set_content_provider(
          body->size(), kBinary, [this, body, half](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0) return sink.write(body->data(), half);
            return record.WaitInStall() && sink.write(body->data() + offset, body->size() - offset);
          });
      break;
    case Kind::DropMidBody:
      response.set_chunked_content_provider(kBinary, [body, half](size_t offset, httplib::DataSink& sink) {
        return offset == 0 && sink.write(body->data(), half);
      });
      break;
    default:
      break;
  }
}

TestServer::TestServer(std::string root) : state_(std::make_unique<State>()) {
  State* s = state_.get();
  s->root = std::move(root);
  s->server.new_task_queue = [s] { return new CountingQueue(&s->connections); };
  s->server.set_tcp_nodelay(true);
  s->server.Get(".*", [s](const httplib::Request& request, httplib::Response& response) {
    s->Handle(request, response);
  });
  s->port = s->server.bind_to_any_port("127.0.0.1");
  if (s->port <= 0) return;
  s->listener = std::thread([s] {
    s->server.listen_after_bind();
    s->listenerDone = true;
  });
  // The socket already listens; stop() however only acts once the accept loop runs.
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (!s->server.is_running() && !s->listenerDone && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  s->running = s->server.is_running();
}

void TestServer::State::End(Ending ending) {
  if (ended) return;
  ended = true;
  running = false;
  // The answers that wait end first in an orderly stop, so that each connection finishes
  // what it can; in an abrupt one the connections are torn down before any answer may go
  // on writing.
  auto endWaits = [this] { record.Stop(); };
  if (ending == Ending::Orderly || !listener.joinable()) endWaits();
  if (!listener.joinable()) return;
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (!server.is_running() && !listenerDone && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Closes the listening socket: from here on a connection is refused.
  server.stop();
  EndAcceptedConnections(port, ending);
  if (ending == Ending::Abrupt) endWaits();
  listener.join();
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
