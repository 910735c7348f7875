// The test servers' socket layer on Winsock (see socket.h).
#include <winsock2.h>
#include <ws2tcpip.h>

#include "tests/support/socket.h"

namespace test_socket {
namespace {

SOCKET Handle(const Socket& socket) { return static_cast<SOCKET>(socket.native()); }

// INVALID_SOCKET (all bits set) becomes Socket::kInvalid (-1).
Socket Adopt(SOCKET handle) { return Socket(static_cast<Socket::Native>(handle)); }

// Winsock serves a process only once started; it stays up until the process ends.
bool Started() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

bool MakeNonBlocking(const Socket& socket) {
  u_long on = 1;
  return ioctlsocket(Handle(socket), FIONBIO, &on) == 0;
}

Socket NewStreamSocket() {
  if (!Started()) return {};
  // Not inherited by child processes, as a POSIX socket made with SOCK_CLOEXEC.
  return Adopt(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  return address;
}

}  // namespace

void Socket::Close() {
  if (native_ != kInvalid) closesocket(static_cast<SOCKET>(native_));
  native_ = kInvalid;
}

Socket ListenOnLoopback(int* port) {
  Socket listener = NewStreamSocket();
  if (!listener.valid()) return {};
  // A port that another socket holds is never shared.
  BOOL exclusive = TRUE;
  setsockopt(Handle(listener), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_in address = Loopback(0);
  int length = sizeof address;
  if (bind(Handle(listener), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(Handle(listener), 64) != 0 ||
      getsockname(Handle(listener), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      !MakeNonBlocking(listener)) {
    return {};
  }
  *port = ntohs(address.sin_port);
  return listener;
}

Socket Accept(const Socket& listener) {
  Socket accepted = Adopt(accept(Handle(listener), nullptr, nullptr));
  // A socket accepted from a non-blocking listener is non-blocking too; said again, since
  // everything here relies on it.
  if (!accepted.valid() || !MakeNonBlocking(accepted)) return {};
  return accepted;
}

Io Send(const Socket& socket, std::string_view bytes, std::size_t* count) {
  const int size = bytes.size() > 1u << 30 ? 1 << 30 : static_cast<int>(bytes.size());
  const int n = send(Handle(socket), bytes.data(), size, 0);
  if (n > 0) {
    *count = static_cast<std::size_t>(n);
    return Io::Done;
  }
  return n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK ? Io::WouldBlock : Io::Failed;
}

Io Receive(const Socket& socket, char* buffer, std::size_t size, std::size_t* count) {
  const int n = recv(Handle(socket), buffer, size > 1u << 30 ? 1 << 30 : static_cast<int>(size), 0);
  if (n > 0) {
    *count = static_cast<std::size_t>(n);
    return Io::Done;
  }
  if (n == 0) return Io::Ended;
  return WSAGetLastError() == WSAEWOULDBLOCK ? Io::WouldBlock : Io::Failed;
}

void CloseOrderly(Socket* socket) {
  if (!socket->valid()) return;
  shutdown(Handle(*socket), SD_SEND);
  socket->Close();
}

void CloseAbruptly(Socket* socket) {
  if (!socket->valid()) return;
  // Closed with a zero linger time, a connection is reset rather than ended.
  linger abort{};
  abort.l_onoff = 1;
  abort.l_linger = 0;
  setsockopt(Handle(*socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
  socket->Close();
}

void SendAtOnce(const Socket& socket) {
  BOOL on = TRUE;
  setsockopt(Handle(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

// Winsock has no socket pair: one is made over loopback, and the accepted end is checked
// to be the one connected (no other process slipped in between).
Wakeup::Wakeup() {
  int port = 0;
  Socket listener = ListenOnLoopback(&port);
  Socket writer = NewStreamSocket();
  if (!listener.valid() || !writer.valid()) return;
  sockaddr_in address = Loopback(port);
  if (connect(Handle(writer), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
  sockaddr_in local{};
  int length = sizeof local;
  if (getsockname(Handle(writer), reinterpret_cast<sockaddr*>(&local), &length) != 0) return;
  const sockaddr_in connected = local;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(Handle(listener), &readable);
  timeval limit{5, 0};
  if (select(0, &readable, nullptr, nullptr, &limit) != 1) return;
  sockaddr_in peer{};
  length = sizeof peer;
  Socket reader = Adopt(accept(Handle(listener), reinterpret_cast<sockaddr*>(&peer), &length));
  if (!reader.valid() || peer.sin_port != connected.sin_port || !MakeNonBlocking(reader) ||
      !MakeNonBlocking(writer)) {
    return;
  }
  read_ = std::move(reader);
  write_ = std::move(writer);
}

void Wakeup::Set() {
  // The byte is never read: the reading end stays readable. A full buffer is as good.
  const char byte = 0;
  (void)send(Handle(write_), &byte, 1, 0);
}

Wait WaitFor(const Socket& socket, Direction direction, const Wakeup& wakeup, std::chrono::milliseconds limit) {
  WSAPOLLFD fds[2] = {};
  fds[0].fd = Handle(socket);
  fds[0].events = direction == Direction::Read ? POLLRDNORM : POLLWRNORM;
  fds[1].fd = Handle(wakeup.socket());
  fds[1].events = POLLRDNORM;
  const int ready = WSAPoll(fds, 2, static_cast<INT>(limit.count()));
  if (ready == SOCKET_ERROR) return Wait::Failed;
  if (fds[1].revents != 0) return Wait::Woken;
  return fds[0].revents != 0 ? Wait::Ready : Wait::TimedOut;
}

}  // namespace test_socket
