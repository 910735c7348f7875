// One HTTP transfer on WinHTTP, for the download service's Windows transport. It speaks
// plain standard types only, so that the file keeping the service's contract
// (url_download_win32.cpp) never meets the system's headers; only
// http_transfer_win32.cpp includes them. Internal to the platform layer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace winhttp {

// What the caller decides while a transfer runs. Every call comes on the thread that
// called Fetch, while Fetch runs.
class Receiver {
 public:
  // The head of the final reply (the one that is not followed as a redirect) as the
  // system kept it: its status line and fields, each ending in "\r\n", then the blank
  // line when the head arrived whole. Non-ASCII characters come as '?'. False when the
  // body is not wanted: the transfer ends with Outcome::HeadRefused and no body is read.
  [[nodiscard]] virtual bool OnHead(std::string_view head) = 0;
  // The length of the final reply's body as its head gave it (once OnHead has accepted
  // it), or -1 when it gave none. Nothing past it is read.
  [[nodiscard]] virtual std::int64_t BodyLength() const = 0;
  // The next piece of the final reply's body. False ends the transfer with
  // Outcome::BodyRefused.
  [[nodiscard]] virtual bool OnBody(const char* data, std::size_t size) = 0;
  // Asked after every step of the transfer and at least every 50 ms while it waits for
  // the server; by `asOf`, `arriving` bytes of the final reply's body had come from the
  // network and not yet been handed to OnBody. `asOf` is a little before the call: the
  // system reports what it receives on threads of its own, and under load those reports
  // come late, so the count is one that holds for bytes that reached the machine by then.
  // False ends the transfer with Outcome::Stopped.
  [[nodiscard]] virtual bool Continue(std::int64_t arriving, std::chrono::steady_clock::time_point asOf) = 0;

 protected:
  ~Receiver() = default;
};

// How a transfer ended.
enum class Outcome {
  Finished,         // the final reply's body arrived up to its end, as the system saw it
                    // (or up to its length)
  HeadRefused,      // OnHead answered false
  BodyRefused,      // OnBody answered false
  Stopped,          // Continue answered false
  TimedOut,         // the connection was not made, nothing arrived or the head was not
                    // whole, within its limit
  CannotConnect,    // the host is unknown or refused the connection
  InvalidUrl,       // the system could not take the URL apart
  RedirectRefused,  // a redirect to a scheme other than http or https, or too many of them
  Failed,           // anything else: a connection torn down, a reply the system refused, TLS
  OutOfMemory,
};

struct Limits {
  // The time the connection may take to be made (the host's name resolved too).
  std::chrono::milliseconds connect;
  // The time the transfer may go without receiving a byte once the request is on its way.
  std::chrono::milliseconds stall;
  // The time from a request going out until its reply's head has arrived whole, and, for
  // a redirect, its own body been read. Ends the transfer with Outcome::TimedOut.
  std::chrono::milliseconds head;
  // The largest head the system is asked to take in (where it keeps such a bound).
  std::size_t largestHead;
};

// Fetches `url` (an absolute http or https URL, ASCII, its path and query sent exactly as
// given) on the process's WinHTTP session: one for every thread, made on first use with
// the user agent "tarvello/0.1", whose idle connections the next request on any thread
// reuses; requests in flight at once on several threads each have a connection of their
// own. A request that a connection taken from the pool failed before any reply came is
// sent again, at most twice. Redirects (301, 302, 303, 307 and 308 with a Location) are
// followed to http and https only, at most 10 of them; interim replies (1xx but 101) are
// passed over where the system lets the next reply be read. No content encoding is asked
// for and nothing is decoded. A body is read up to the length that
// Receiver::BodyLength gives, never past it; a chunked body whose framing the system
// cannot confirm to have ended properly ends the transfer with Outcome::Failed. Returns
// once the transfer has ended; nothing of it (no Receiver call, no write into memory of
// the caller's) happens afterwards.
// Known limit: bytes that a server sends past a body of known length stay in the system's
// socket, and its pool keeps the connection. Bytes that are no reply fail the next request
// on it, which is then sent again; a whole reply among them is read as that request's
// answer, and the system tells of neither.
[[nodiscard]] Outcome Fetch(const std::string& url, const Limits& limits, Receiver* receiver);

}  // namespace winhttp
