// Test support: the few socket calls that the loopback test servers need, the same on
// POSIX and on Winsock (socket_posix.cpp, socket_win32.cpp; the system's start-up is done
// once, on first use). Sockets are non-blocking: every wait is a WaitFor with a time
// limit, which a Wakeup can end early, so that no server thread ever waits without bound.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace test_socket {

// An owned socket; closed (in an orderly way) when destroyed.
class Socket {
 public:
  using Native = std::intptr_t;

  Socket() = default;
  explicit Socket(Native native) : native_(native) {}
  Socket(Socket&& other) noexcept : native_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { Close(); }

  [[nodiscard]] bool valid() const { return native_ != kInvalid; }
  Native native() const { return native_; }
  void Close();
  Native release();

  static constexpr Native kInvalid = -1;

 private:
  Native native_ = kInvalid;
};

// A socket listening on 127.0.0.1 and a free port, which `*port` receives; invalid when
// that failed.
[[nodiscard]] Socket ListenOnLoopback(int* port);

// A loopback port on which nothing listens (a server that is down): taken once, then let
// go; -1 when none could be taken.
[[nodiscard]] inline int ClosedLoopbackPort() {
  int port = -1;
  Socket listener = ListenOnLoopback(&port);
  return listener.valid() ? port : -1;
}
// The next connection waiting on `listener` (non-blocking too), or an invalid socket
// when none waits.
[[nodiscard]] Socket Accept(const Socket& listener);

// What one send or receive did.
enum class Io {
  Done,        // `*count` bytes moved (more than 0)
  WouldBlock,  // nothing can move now: wait for the socket
  Ended,       // receive only: the peer ended its side
  Failed,      // the connection is broken (reset, ...)
};
[[nodiscard]] Io Send(const Socket& socket, std::string_view bytes, std::size_t* count);
[[nodiscard]] Io Receive(const Socket& socket, char* buffer, std::size_t size, std::size_t* count);

// Ends a connection so that the peer sees an orderly end of the stream (after what was
// sent), then closes the socket.
void CloseOrderly(Socket* socket);
// Tears a connection down (a reset: the peer's next read or write fails), then closes the
// socket.
void CloseAbruptly(Socket* socket);
// Sends small writes at once rather than holding them back to join the next one.
void SendAtOnce(const Socket& socket);

// A signal that ends every WaitFor given it, for good, once Set: a socket pair over
// loopback whose reading end becomes readable and stays so.
class Wakeup {
 public:
  Wakeup();
  [[nodiscard]] bool ok() const { return read_.valid() && write_.valid(); }
  // Any thread, any number of times.
  void Set();
  const Socket& socket() const { return read_; }

 private:
  Socket read_;
  Socket write_;
};

enum class Direction { Read, Write };
enum class Wait {
  Ready,     // the socket can be read (or has ended or failed), or written
  Woken,     // the wakeup was set
  TimedOut,
  Failed,
};
// Waits, at most `limit`, until `socket` is ready for `direction` or `wakeup` is set (the
// wakeup wins when both are).
[[nodiscard]] Wait WaitFor(const Socket& socket, Direction direction, const Wakeup& wakeup,
                           std::chrono::milliseconds limit);

// Built on the calls above (socket.cpp), for both systems.

// Sends all of `bytes`, waiting while the peer takes none, at most `limit` in all. False
// when the connection failed, the time ran out or `wakeup` was set.
[[nodiscard]] bool SendAll(const Socket& socket, std::string_view bytes, const Wakeup& wakeup,
                           std::chrono::milliseconds limit);

// Receives into `*received` (appending) until it holds `delimiter`: Found then, Ended
// when the peer ended its side before, TooLong once more than `longest` bytes are held
// without it; the wait takes at most `limit` in all.
enum class Receipt { Found, Ended, TooLong, Failed, TimedOut, Woken };
[[nodiscard]] Receipt ReceiveUntil(const Socket& socket, std::string_view delimiter, std::size_t longest,
                                   const Wakeup& wakeup, std::chrono::milliseconds limit, std::string* received);

}  // namespace test_socket
