#include "tests/support/raw_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

constexpr int kLongestWaitMilliseconds = 30000;
// A request head longer than this is not a request of ours: the connection is dropped.
constexpr size_t kLongestHead = 64 * 1024;

}  // namespace

RawHttpServer::Fd::~Fd() { reset(-1); }

void RawHttpServer::Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

RawHttpServer::RawHttpServer(std::string reply, AfterReply after) : reply_(std::move(reply)), after_(after) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return;
  wakeRead_.reset(wake[0]);
  wakeWrite_.reset(wake[1]);
  listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener_.get() < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.get(), 8) != 0 ||
      ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
  if (!thread_.joinable()) return;
  // The byte is never read: from now on every wait of the server thread ends at once.
  const char stop = 0;
  while (::write(wakeWrite_.get(), &stop, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
}

std::string RawHttpServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

bool RawHttpServer::WaitReadable(int fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
  int ready = 0;
  do {
    ready = ::poll(fds, 2, kLongestWaitMilliseconds);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && fds[1].revents == 0 && fds[0].revents != 0;
}

void RawHttpServer::Serve() {
  while (WaitReadable(listener_.get())) {
    Fd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() >= 0) Answer(connection.get());
  }
}

void RawHttpServer::Answer(int connection) {
  std::string received;
  for (;;) {
    size_t headEnd = received.find("\r\n\r\n");
    while (headEnd == std::string::npos) {
      if (received.size() > kLongestHead || !WaitReadable(connection)) return;
      char buffer[4096];
      ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the client closed the connection (or it failed)
      received.append(buffer, static_cast<size_t>(n));
      headEnd = received.find("\r\n\r\n");
    }
    received.erase(0, headEnd + 4);
    requests_.fetch_add(1);
    // MSG_NOSIGNAL: a client that gave up on the reply must not end the test process.
    for (size_t sent = 0; sent < reply_.size();) {
      ssize_t n = ::send(connection, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
    if (after_ == AfterReply::Close) return;
  }
}
