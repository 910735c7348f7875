// What the test servers' socket layer builds on its system calls (see socket.h).
#include "tests/support/socket.h"

namespace test_socket {
namespace {

using Clock = std::chrono::steady_clock;

// The result is clamped at zero, so a passed deadline becomes a wait of no time rather than a
// negative one.
std::chrono::milliseconds Remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

}  // namespace

// The self check keeps a socket from closing its own handle before taking it. Otherwise the held
// socket is closed first, then ownership moves.
Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    native_ = other.release();
  }
  return *this;
}

// After release this object holds kInvalid, so closing or destroying it leaves the handed-over
// socket open.
Socket::Native Socket::release() {
  Native native = native_;
  native_ = kInvalid;
  return native;
}

// One deadline covers every partial send and wait, so the whole send is bounded by `limit`.
bool SendAll(const Socket& socket, std::string_view bytes, const Wakeup& wakeup, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!bytes.empty()) {
    std::size_t sent = 0;
    switch (Send(socket, bytes, &sent)) {
      case Io::Done:
        bytes.remove_prefix(sent);
        continue;
      case Io::WouldBlock:
        if (WaitFor(socket, Direction::Write, wakeup, Remaining(deadline)) != Wait::Ready) return false;
        continue;
      case Io::Ended:
      case Io::Failed:
        return false;
    }
  }
  return true;
}

Receipt ReceiveUntil(const Socket& socket, std::string_view delimiter, std::size_t longest, const Wakeup& wakeup,
                     std::chrono::milliseconds limit, std::string* received) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // Data left from an earlier call, such as a second request already received, is found before
    // any read.
    if (received->find(delimiter) != std::string::npos) return Receipt::Found;
    // The size is checked only between reads, so `received` can pass `longest` by up to one
    // 4096-byte read before TooLong is returned.
    if (received->size() > longest) return Receipt::TooLong;
    char buffer[4096];
    std::size_t count = 0;
    switch (Receive(socket, buffer, sizeof buffer, &count)) {
      case Io::Done:
        received->append(buffer, count);
        continue;
      case Io::WouldBlock:
        break;
      case Io::Ended:
        return Receipt::Ended;
      case Io::Failed:
        return Receipt::Failed;
    }
    switch (WaitFor(socket, Direction::Read, wakeup, Remaining(deadline))) {
      case Wait::Ready:
        continue;
      case Wait::Woken:
        return Receipt::Woken;
      case Wait::TimedOut:
        return Receipt::TimedOut;
      case Wait::Failed:
        return Receipt::Failed;
    }
  }
}

}  // namespace test_socket
