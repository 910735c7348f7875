// What both transports of the URL download service share: the start of a download
// (URLDownloadToCardFile checks its arguments, builds the request URL, keeps a second
// download off the thread and creates the card file, then hands over to the system's
// transport, RunTransfer), the request URL built from the caller's text, the reading of a
// reply's header lines into what decides whether its body is the file, the time limits and
// the check that stops a running download, and the throttle of the progress
// notifications. Internal to the platform layer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/url_download.h"
#include "platform/core/win_types.h"

class CardFile;

namespace download {

// The URL as it goes on the wire: scheme (http or https, lower case) "://" authority, then
// the path with '\' read as '/', runs of separators as one and every byte outside the
// URL-safe set of its UTF-8 form percent-encoded. S_OK or INET_E_INVALID_URL, leaving
// `request` untouched.
[[nodiscard]] HRESULT BuildRequestUrl(std::u16string_view url, std::string* request);

// The size bounds of a reply's head, the same on both systems (they are libcurl's own):
// each line, its line end included, shorter than kLongestHeadLine, and the head with the
// interim (1xx) heads before it at most kLargestHead in all. A server that sends more is
// not one of ours, and the memory a head takes stays bounded.
inline constexpr std::int64_t kLongestHeadLine = 100 * 1024;
inline constexpr std::int64_t kLargestHead = 300 * 1024;

// What the header lines of one reply have said.
struct Reply {
  long status = 0;             // 0 until a status line with a valid code has arrived
  bool headersEnded = false;   // the blank line after the headers has arrived
  std::int64_t length = -1;    // the Content-Length, -1 while none was given
  bool unusable = false;       // a length, a content encoding, a malformed field line or a
                               // head beyond its size bounds that rules the body out
  std::int64_t headBytes = 0;  // the bytes of this head and of the interim heads before it
};

// Whether the body of `reply` may be taken as the file: a 200 (or 203) whose headers
// arrived whole and well formed, with one valid length at most and no content encoding.
[[nodiscard]] bool IsUsable(const Reply& reply);

// Whether a reply with these headers is the final one of a request (not a redirect or an
// interim 1xx one), so that its headers decide the download.
[[nodiscard]] inline bool IsFinal(const Reply& reply) { return reply.status >= 200 && reply.status < 300; }

// Reads one header line of a reply (its line end may be included) into `reply`: a status
// line starts a new reply, the blank line ends its headers, Content-Length and
// Content-Encoding fields are checked, and a line folded onto the one before (it starts
// with white space), a field name holding white space or a head beyond its size bounds
// (kLongestHeadLine, kLargestHead; the size counts the line ends) makes the reply
// unusable; lines after the end of the headers (trailers) are ignored. Returns what the
// line was.
enum class HeaderLine { Status, Field, End, Trailer };
HeaderLine ReadHeaderLine(std::string_view line, Reply* reply);

// The failure code of a final reply whose body is not the file.
[[nodiscard]] inline HRESULT HttpFailure(long status) {
  return status == 404 || status == 410 ? INET_E_RESOURCE_NOT_FOUND : INET_E_DOWNLOAD_FAILURE;
}

// The result of a transfer that ended without a failure of the transport, once the final
// reply's headers have been read into `reply` and `received` bytes of its body have
// arrived: S_OK when the reply is usable and its body whole (all of a given
// Content-Length); HttpFailure for a reply that is not usable; INET_E_DOWNLOAD_FAILURE for
// a body cut short, which a transport may report as a normal end of data.
[[nodiscard]] HRESULT FinishedTransferResult(const Reply& reply, std::int64_t received);

// The limits set by SetDownloadTimeouts and SetDownloadPaceLimits, for a download
// starting now.
[[nodiscard]] std::chrono::milliseconds ConnectLimit();
[[nodiscard]] std::chrono::milliseconds StallLimit();
[[nodiscard]] std::chrono::milliseconds HeadLimit();

// The lowest pace of a body, read from SetDownloadPaceLimits when made: once the final
// reply's head is in, each window of the set time must bring at least the set number of
// bytes, so that a server that trickles a body can hold a download only for as long as a
// slow but moving link would need.
class BodyPace {
 public:
  BodyPace();
  // The final reply's head has ended at `now`, `received` bytes of its body in hand.
  void Start(std::chrono::steady_clock::time_point now, std::int64_t received);
  // Whether the body, `received` bytes of it in all by `now`, has fallen below its pace:
  // a window has passed since the last one ended with fewer bytes than it must bring.
  // False before Start.
  [[nodiscard]] bool TooSlow(std::chrono::steady_clock::time_point now, std::int64_t received);

 private:
  std::int64_t lowestBytes_;
  std::chrono::milliseconds window_;
  bool started_ = false;
  std::chrono::steady_clock::time_point windowStart_;
  std::int64_t windowReceived_ = 0;
};

// Whether a download that started while `owner` was the main window (null: none) must
// stop now: a stop was requested, the window is gone, or the tests' check says so.
[[nodiscard]] bool ShouldStop(HWND owner);

// A count for OnProgress: negative as 0, beyond 32 bits as 0xFFFFFFFF.
[[nodiscard]] ULONG Saturate(std::int64_t count);

// Sends DOWNLOADINGDATA notifications at most once per 100 ms, only when the count has
// moved and never once the whole known length has arrived (the final notification
// follows as soon as the file is in place, and for a small file that would be the same
// figure twice).
class ProgressThrottle {
 public:
  explicit ProgressThrottle(IBindStatusCallback* callback) : callback_(callback) {}
  // E_ABORT when the callback answered E_ABORT (the download must stop), else S_OK.
  [[nodiscard]] HRESULT Notify(std::int64_t received, std::int64_t total);

 private:
  IBindStatusCallback* callback_;
  bool notified_ = false;
  std::chrono::steady_clock::time_point last_;
  std::int64_t lastCount_ = 0;
};

// This system's transport (url_download_posix.cpp, url_download_win32.cpp): fetches
// `requestUrl` (as BuildRequestUrl made it), following redirects, and writes the final
// reply's body into `card`, created and still empty, sending progress to `callback` (may be
// null) and stopping when ShouldStop(owner) says so. Called by URLDownloadToCardFile, never
// while another download runs on the calling thread. S_OK once the whole body is in `card`
// (not yet committed); otherwise the failure code that URLDownloadToCardFile returns.
[[nodiscard]] HRESULT RunTransfer(const std::string& requestUrl, HWND owner, IBindStatusCallback* callback,
                                  CardFile* card);

}  // namespace download
