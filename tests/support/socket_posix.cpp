// The test servers' socket layer on POSIX sockets (see socket.h).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/socket.h"

namespace test_socket {
namespace {

// The handle kept as an intptr_t is a POSIX descriptor here, narrowed to int for each system call.
int Fd(const Socket& socket) { return static_cast<int>(socket.native()); }

// POSIX lets EAGAIN and EWOULDBLOCK be distinct values, so both are read as "nothing can move
// now".
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

void Socket::Close() {
  // Setting kInvalid after closing keeps a second Close, or the destructor, from closing a
  // descriptor number that may already belong to another socket.
  if (native_ != kInvalid) ::close(static_cast<int>(native_));
  native_ = kInvalid;
}

Socket ListenOnLoopback(int* port) {
  // Non-blocking from the start, so that Accept, Send and Receive never wait and every wait goes
  // through WaitFor.
  Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.valid()) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // sin_port stays 0, so bind picks a free port; getsockname then reads back which one.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(Fd(listener), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(Fd(listener), 64) != 0 ||
      ::getsockname(Fd(listener), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Returning here lets the listener's destructor close the half-set-up socket.
    return {};
  }
  *port = ntohs(address.sin_port);
  return listener;
}

Socket Accept(const Socket& listener) {
  int fd = -1;
  do {
    // accept4 sets non-blocking and close-on-exec in one step; a failure leaves fd at -1, which
    // equals Socket::kInvalid.
    fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return Socket(fd);
}

Io Send(const Socket& socket, std::string_view bytes, std::size_t* count) {
  for (;;) {
    // MSG_NOSIGNAL: a client that gave up on the reply must not end the test process.
    ssize_t n = ::send(Fd(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      *count = static_cast<std::size_t>(n);
      return Io::Done;
    }
    // Only an interrupted call is retried; any other error, or a send of 0 bytes, ends the loop.
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && WouldBlock(errno) ? Io::WouldBlock : Io::Failed;
  }
}

Io Receive(const Socket& socket, char* buffer, std::size_t size, std::size_t* count) {
  for (;;) {
    ssize_t n = ::recv(Fd(socket), buffer, size, 0);
    if (n > 0) {
      *count = static_cast<std::size_t>(n);
      return Io::Done;
    }
    // A return of 0 from recv means the peer shut down its sending side.
    if (n == 0) return Io::Ended;
    if (errno == EINTR) continue;
    return WouldBlock(errno) ? Io::WouldBlock : Io::Failed;
  }
}

void CloseOrderly(Socket* socket) {
  if (!socket->valid()) return;
  ::shutdown(Fd(*socket), SHUT_WR);
  socket->Close();
}

void CloseAbruptly(Socket* socket) {
  if (!socket->valid()) return;
  // Closed with a zero linger time, a connection is reset rather than ended.
  linger abort{};
  abort.l_onoff = 1;
  abort.l_linger = 0;
  ::setsockopt(Fd(*socket), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  socket->Close();
}

void SendAtOnce(const Socket& socket) {
  int on = 1;
  ::setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

Wakeup::Wakeup() {
  int pair[2];
  // On failure both ends stay invalid, so ok() reports false.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) return;
  read_ = Socket(pair[0]);
  write_ = Socket(pair[1]);
}

void Wakeup::Set() {
  // The byte is never read: the reading end stays readable. A full pipe is as good.
  const char byte = 0;
  // A full buffer (EAGAIN) is not retried: the reading end already holds a byte and stays
  // readable.
  while (::send(Fd(write_), &byte, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

Wait WaitFor(const Socket& socket, Direction direction, const Wakeup& wakeup, std::chrono::milliseconds limit) {
  pollfd fds[2] = {{Fd(socket), static_cast<short>(direction == Direction::Read ? POLLIN : POLLOUT), 0},
                   {Fd(wakeup.socket()), POLLIN, 0}};
  int ready = 0;
  do {
    ready = ::poll(fds, 2, static_cast<int>(limit.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return Wait::Failed;
  // The wakeup is checked before the socket, so it wins when both are ready; any revents bit,
  // POLLHUP or POLLERR included, counts as Ready for the socket.
  if (fds[1].revents != 0) return Wait::Woken;
  return fds[0].revents != 0 ? Wait::Ready : Wait::TimedOut;
}

}  // namespace test_socket
