// The rules of an HTTP reply's head, the same for both transports: the reading of its
// header lines into what decides whether its body is the file, the size bounds of a head,
// and the result of a transfer once its reply and body are in. Internal to the platform
// layer.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/win_types.h"
#include "platform/net/url_download.h"

namespace download {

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

}  // namespace download
