#include "tests/support/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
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

namespace fs = std::filesystem;

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kLongestStall = std::chrono::seconds(60);
constexpr size_t kWorkerThreads = 16;
constexpr size_t kSlowPiece = 32 * 1024;
constexpr const char* kBinary = "application/octet-stream";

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

// The file below `root` that the decoded URL path names; false for a path that could
// leave the root or is not a regular file.
bool ReadServedFile(const std::string& root, const std::string& urlPath, std::string* bytes) {
  if (urlPath.find('\0') != std::string::npos) return false;
  fs::path relative = fs::path(urlPath).relative_path();
  for (const fs::path& part : relative) {
    if (part == "..") return false;
  }
  fs::path file = fs::path(root) / relative;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return false;
  std::ifstream in(file, std::ios::binary);
  bytes->resize(static_cast<size_t>(size));
  return in && in.read(bytes->data(), static_cast<std::streamsize>(size)).gcount() ==
                   static_cast<std::streamsize>(size);
}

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

  mutable std::mutex mutex;
  std::condition_variable stallChanged;
  // How the answer for a path differs from the plain file.
  struct Rule {
    bool slow = false;  // the whole file, slowly; else `failure` applies
    Failure failure = Failure::NotFound;
    std::string location;
    std::chrono::milliseconds pause{0};
  };
  std::map<std::string, Rule> rules;
  std::vector<std::string> targets;
  bool stopping = false;
  int releases = 0;
  int stalled = 0;

  void Handle(const httplib::Request& request, httplib::Response& response);
  // Holds a stalled answer; true when it was released rather than stopped or timed out.
  bool WaitInStall();
  // Waits `pause`; false when the server stops meanwhile.
  bool Pause(std::chrono::milliseconds pause);
  // Ends the answers that wait, every connection and the server thread; once only.
  void End(Ending ending);
  bool ended = false;  // the owner's thread only
};

bool TestServer::State::WaitInStall() {
  std::unique_lock<std::mutex> lock(mutex);
  const int releasesAtStart = releases;
  ++stalled;
  bool released =
      stallChanged.wait_for(lock, kLongestStall, [&] { return stopping || releases != releasesAtStart; });
  --stalled;
  return released && !stopping;
}

bool TestServer::State::Pause(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(mutex);
  return !stallChanged.wait_for(lock, pause, [&] { return stopping; });
}

void TestServer::State::Handle(const httplib::Request& request, httplib::Response& response) {
  std::optional<Rule> rule;
  {
    std::lock_guard<std::mutex> lock(mutex);
    targets.push_back(request.target);
    auto found = rules.find(request.path);
    if (found != rules.end()) rule = found->second;
  }
  if (rule && !rule->slow) {
    switch (rule->failure) {
      case Failure::NotFound:
        response.status = 404;
        response.set_content("not found\n", "text/plain");
        return;
      case Failure::ServerError:
        response.status = 500;
        response.set_content("server error\n", "text/plain");
        return;
      case Failure::Redirect:
        response.set_redirect(rule->location, 302);
        return;
      default:  // the failures of the body, below
        break;
    }
  }
  auto body = std::make_shared<std::string>();
  if (!ReadServedFile(root, request.path, body.get())) {
    response.status = 404;
    response.set_content("no such file\n", "text/plain");
    return;
  }
  if (!rule) {
    response.set_content(*body, kBinary);
    return;
  }
  if (rule->slow) {
    auto provider = [this, body, pause = rule->pause](size_t offset, size_t length, httplib::DataSink& sink) {
      return (offset == 0 || Pause(pause)) && sink.write(body->data() + offset, std::min(length, kSlowPiece));
    };
    response.set_content_provider(body->size(), kBinary, provider);
    return;
  }
  // The content providers below are called again, at the offset reached, until the whole
  // length is sent or one of them returns false, which closes the connection.
  const size_t half = body->size() / 2;
  switch (rule->failure) {
    case Failure::ShortBody:
      response.set_content_provider(body->size(), kBinary,
                                    [body, half](size_t offset, size_t, httplib::DataSink& sink) {
                                      return offset == 0 && sink.write(body->data(), half);
                                    });
      break;
    case Failure::Stall:
      response.set_content_provider(
          body->size(), kBinary, [this, body, half](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset == 0) return sink.write(body->data(), half);
            return WaitInStall() && sink.write(body->data() + offset, body->size() - offset);
          });
      break;
    case Failure::DropMidBody:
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
  auto endWaits = [this] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    stallChanged.notify_all();
  };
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
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->rules[path] = State::Rule{false, failure, std::move(location), {}};
}

void TestServer::ServeSlowly(const std::string& path, std::chrono::milliseconds pause) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->rules[path] = State::Rule{true, Failure::NotFound, {}, pause};
}

void TestServer::ReleaseStalls() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->releases;
  }
  state_->stallChanged.notify_all();
}

std::vector<std::string> TestServer::RequestTargets() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->targets;
}

int TestServer::ConnectionCount() const { return state_->connections.load(); }

int TestServer::StalledCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->stalled;
}
