// The rules of an HTTP reply's head (see http_reply.h).
#include "platform/net/http_reply.h"

#include <algorithm>
#include <limits>

#include "platform/core/text_convert.h"

namespace download {
namespace {

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Calls `element` with each trimmed element of a comma-separated field value; false as soon
// as one call returns false.
template <typename Element>
bool EachListElement(std::string_view value, Element element) {
  for (;;) {
    size_t comma = value.find(',');
    if (!element(Trimmed(value.substr(0, comma)))) return false;
    if (comma == std::string_view::npos) return true;
    value.remove_prefix(comma + 1);
  }
}

// The code of a status line ("HTTP/1.1 200 OK", "HTTP/2 200"), or 0 when it has none.
long StatusCode(std::string_view line) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view rest = line.substr(space + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (rest.size() < 3 || (rest.size() > 3 && rest[3] != ' ')) return 0;
  long code = 0;
  for (char c : rest.substr(0, 3)) {
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

// Adds one Content-Length field to `reply`. An HTTP library may read "4abc" or "+4" as 4,
// take the last of two different lengths or read to the end of the connection after a
// length too large for it; each of those leaves the body's end in doubt, so the reply is
// marked unusable. A list of one number repeated ("10, 10", or the field twice) is one
// length.
void AddContentLength(std::string_view value, Reply* reply) {
  bool valid = EachListElement(value, [reply](std::string_view number) {
    if (number.empty()) return false;
    std::int64_t length = 0;
    for (char c : number) {
      if (c < '0' || c > '9') return false;
      int digit = c - '0';
      if (length > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return false;  // no file is that large
      length = length * 10 + digit;
    }
    if (reply->length >= 0 && reply->length != length) return false;
    reply->length = length;
    return true;
  });
  if (!valid) reply->unusable = true;
}

// Adds one Content-Encoding field to `reply`. The request asks for no encoding, so an
// encoded body would be passed on as it came: stored, it would not be the file. Only
// "identity" (no encoding at all) is accepted.
void AddContentEncoding(std::string_view value, Reply* reply) {
  bool plain = EachListElement(
      value, [](std::string_view coding) { return coding.empty() || EqualsIgnoringAsciiCase(coding, "identity"); });
  if (!plain) reply->unusable = true;
}

// Adds a head line of `size` bytes (its line end included) to `reply`'s head, which it
// makes unusable beyond the head's size bounds.
void CountHeadLine(std::int64_t size, Reply* reply) {
  reply->headBytes += size;
  if (size >= kLongestHeadLine || reply->headBytes > kLargestHead) reply->unusable = true;
}

}  // namespace

// A body is taken as the file only from a plain 200 (or 203) reply whose headers arrived
// whole: a 206 is part of a file (and we never ask for a range), a 204 has no body, and
// headers cut short are no reply at all, even when the HTTP library lets them pass.
bool IsUsable(const Reply& reply) {
  return reply.headersEnded && !reply.unusable && (reply.status == 200 || reply.status == 203);
}

HeaderLine ReadHeaderLine(std::string_view line, Reply* reply) {
  const auto size = static_cast<std::int64_t>(line.size());
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // No field name holds '/', so this is a status line, never a header or a trailer. HTTP
  // libraries read the prefix without regard to case; so must we, to see every reply start.
  if (line.size() >= 5 && EqualsIgnoringAsciiCase(line.substr(0, 5), "HTTP/")) {
    // Interim heads and the head after them answer one request: their sizes add up.
    const bool afterInterim = reply->headersEnded && reply->status >= 100 && reply->status < 200;
    const std::int64_t before = afterInterim ? reply->headBytes : 0;
    *reply = Reply{};
    reply->status = StatusCode(line);
    reply->headBytes = before;
    CountHeadLine(size, reply);
    return HeaderLine::Status;
  }
  // Trailers say nothing about the body that has already arrived whole.
  if (reply->headersEnded) return HeaderLine::Trailer;
  CountHeadLine(size, reply);
  if (line.empty()) {
    reply->headersEnded = true;
    return HeaderLine::End;
  }
  // A line that starts with white space continues the field before it (or, right after
  // the status line, belongs to none), and a field name holds no white space. Servers must
  // send neither, and HTTP libraries read such lines each their own way: as the field
  // named without the space or unfolded onto the one before, as a field of another name,
  // as the end of the head, or as an error. The body's length, coding or framing is then
  // in doubt whichever field the line holds, so the reply is refused rather than read by
  // a guess that may differ from the library's.
  if (IsWhiteSpace(line.front())) {
    reply->unusable = true;
    return HeaderLine::Field;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return HeaderLine::Field;
  std::string_view name = line.substr(0, colon);
  if (std::any_of(name.begin(), name.end(), IsWhiteSpace)) {
    reply->unusable = true;
    return HeaderLine::Field;
  }
  std::string_view value = line.substr(colon + 1);
  if (EqualsIgnoringAsciiCase(name, "content-length")) {
    AddContentLength(value, reply);
  } else if (EqualsIgnoringAsciiCase(name, "content-encoding")) {
    AddContentEncoding(value, reply);
  }
  return HeaderLine::Field;
}

HRESULT FinishedTransferResult(const Reply& reply, std::int64_t received) {
  if (!IsUsable(reply)) return HttpFailure(reply.status);
  if (reply.length >= 0 && received != reply.length) return INET_E_DOWNLOAD_FAILURE;
  return S_OK;
}

}  // namespace download
