// What both transports of the download service share (see download_request.h).
#include "platform/net/download_request.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

#include "platform/files/card_file.h"
#include "platform/core/cstring.h"
#include "platform/process/stop_signals.h"
#include "platform/core/text_convert.h"
#include "platform/core/ui_thread.h"

namespace download {
namespace {

constexpr long kDefaultConnectMilliseconds = 15000;
constexpr long kDefaultStallMilliseconds = 30000;
// A server that has the file answers within a second or two: half a minute for the head
// is as long as a transfer may go without a byte.
constexpr long kDefaultHeadMilliseconds = 30000;
// 1 KiB/s over half a minute: a 2G mobile link (some 5 KiB/s) passes with room to spare,
// while a server trickling a byte now and then is cut off.
constexpr long kDefaultLowestBytes = 30 * 1024;
constexpr long kDefaultPaceWindowMilliseconds = 30000;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

std::atomic<long> g_connectMilliseconds{kDefaultConnectMilliseconds};
std::atomic<long> g_stallMilliseconds{kDefaultStallMilliseconds};
std::atomic<long> g_headMilliseconds{kDefaultHeadMilliseconds};
std::atomic<long> g_lowestBytes{kDefaultLowestBytes};
std::atomic<long> g_paceWindowMilliseconds{kDefaultPaceWindowMilliseconds};
std::atomic<bool (*)()> g_abortCheck{nullptr};

// The download running on this thread, if any: a second one started from its callback
// would reenter the thread's transport in the middle of an operation.
thread_local bool t_busy = false;

// ---------------------------------------------------------------------------------------
// The request URL.

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// host[:port], IPv6 literals in brackets included; nothing that could carry a user name,
// a second authority or the start of a path, query or fragment.
bool IsAuthorityChar(char16_t c) {
  return c < 0x80 && (IsUnreserved(static_cast<unsigned char>(c)) || c == u':' || c == u'[' || c == u']');
}

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// False for a lone surrogate: it has no UTF-8 form, and two different names would
// otherwise end up as the same request.
bool IsValidUtf16(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// The reply's header lines.

bool IsWhiteSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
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
      value, [](std::string_view coding) { return coding.empty() || EqualsIgnoringCase(coding, "identity"); });
  if (!plain) reply->unusable = true;
}

// Adds a head line of `size` bytes (its line end included) to `reply`'s head, which it
// makes unusable beyond the head's size bounds.
void CountHeadLine(std::int64_t size, Reply* reply) {
  reply->headBytes += size;
  if (size >= kLongestHeadLine || reply->headBytes > kLargestHead) reply->unusable = true;
}

}  // namespace

HRESULT BuildRequestUrl(std::u16string_view url, std::string* request) {
  size_t schemeEnd = url.find(u"://");
  if (schemeEnd == std::u16string_view::npos) return INET_E_INVALID_URL;
  std::string scheme;
  for (char16_t c : url.substr(0, schemeEnd)) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c > 0x7F) return INET_E_INVALID_URL;
    scheme.push_back(static_cast<char>(c));
  }
  if (scheme != "http" && scheme != "https") return INET_E_INVALID_URL;

  std::u16string_view rest = url.substr(schemeEnd + 3);
  size_t pathStart = rest.find(u'/');
  std::u16string_view authority = rest.substr(0, pathStart);
  if (authority.empty()) return INET_E_INVALID_URL;
  std::string out = scheme + "://";
  for (char16_t c : authority) {
    if (!IsAuthorityChar(c)) return INET_E_INVALID_URL;
    out.push_back(static_cast<char>(c));
  }

  std::u16string_view path =
      pathStart == std::u16string_view::npos ? std::u16string_view() : rest.substr(pathStart);
  if (!IsValidUtf16(path)) return INET_E_INVALID_URL;
  std::u16string joined(1, u'/');
  for (char16_t c : path) {
    if (!IsSeparator(c)) {
      joined.push_back(c);
    } else if (joined.back() != u'/') {
      joined.push_back(u'/');
    }
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char byte : Utf16ToUtf8(joined)) {
    auto c = static_cast<unsigned char>(byte);
    if (IsUnreserved(c) || c == '/') {
      out.push_back(byte);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  *request = std::move(out);
  return S_OK;
}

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
  if (line.size() >= 5 && EqualsIgnoringCase(line.substr(0, 5), "HTTP/")) {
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
  if (EqualsIgnoringCase(name, "content-length")) {
    AddContentLength(value, reply);
  } else if (EqualsIgnoringCase(name, "content-encoding")) {
    AddContentEncoding(value, reply);
  }
  return HeaderLine::Field;
}

HRESULT FinishedTransferResult(const Reply& reply, std::int64_t received) {
  if (!IsUsable(reply)) return HttpFailure(reply.status);
  if (reply.length >= 0 && received != reply.length) return INET_E_DOWNLOAD_FAILURE;
  return S_OK;
}

std::chrono::milliseconds ConnectLimit() { return std::chrono::milliseconds(g_connectMilliseconds.load()); }
std::chrono::milliseconds StallLimit() { return std::chrono::milliseconds(g_stallMilliseconds.load()); }
std::chrono::milliseconds HeadLimit() { return std::chrono::milliseconds(g_headMilliseconds.load()); }

BodyPace::BodyPace()
    : lowestBytes_(g_lowestBytes.load()), window_(std::chrono::milliseconds(g_paceWindowMilliseconds.load())) {}

void BodyPace::Start(std::chrono::steady_clock::time_point now, std::int64_t received) {
  started_ = true;
  windowStart_ = now;
  windowReceived_ = received;
}

bool BodyPace::TooSlow(std::chrono::steady_clock::time_point now, std::int64_t received) {
  if (!started_ || now - windowStart_ < window_) return false;
  if (received - windowReceived_ < lowestBytes_) return true;
  windowStart_ = now;
  windowReceived_ = received;
  return false;
}

bool ShouldStop(HWND owner) {
  bool (*check)() = g_abortCheck.load();
  if (check != nullptr) return check();
  return StopRequested() || (owner != nullptr && !IsLiveWindowHandle(owner));
}

ULONG Saturate(std::int64_t count) {
  if (count <= 0) return 0;
  return count >= std::int64_t{0xFFFFFFFF} ? 0xFFFFFFFFu : static_cast<ULONG>(count);
}

HRESULT ProgressThrottle::Notify(std::int64_t received, std::int64_t total) {
  if (callback_ == nullptr || received == lastCount_) return S_OK;
  if (total > 0 && received >= total) return S_OK;
  auto now = std::chrono::steady_clock::now();
  if (notified_ && now - last_ < kProgressInterval) return S_OK;
  notified_ = true;
  last_ = now;
  lastCount_ = received;
  // E_ABORT from the callback stops the download, as it does with the original service.
  return callback_->OnProgress(Saturate(received), Saturate(total), BINDSTATUS_DOWNLOADINGDATA, nullptr) == E_ABORT
             ? E_ABORT
             : S_OK;
}

}  // namespace download

void SetDownloadTimeouts(long connectMilliseconds, long stallMilliseconds) {
  download::g_connectMilliseconds.store(connectMilliseconds);
  download::g_stallMilliseconds.store(stallMilliseconds);
}

void SetDownloadPaceLimits(long headMilliseconds, long lowestBytes, long windowMilliseconds) {
  download::g_headMilliseconds.store(headMilliseconds);
  download::g_lowestBytes.store(lowestBytes);
  download::g_paceWindowMilliseconds.store(windowMilliseconds);
}

void SetDownloadAbortCheck(bool (*shouldAbort)()) { download::g_abortCheck.store(shouldAbort); }

HRESULT URLDownloadToCardFile(LPCWSTR url, LPCWSTR localPath, IBindStatusCallback* callback,
                              std::unique_ptr<CardFile>* file) {
  if (url == nullptr || localPath == nullptr || file == nullptr) return E_INVALIDARG;
  HWND owner = MainWindowHandle();

  std::string requestUrl;
  HRESULT result = download::BuildRequestUrl(url, &requestUrl);
  if (result < 0) return result;

  if (download::t_busy) return E_FAIL;
  struct Busy {
    Busy() { download::t_busy = true; }
    ~Busy() { download::t_busy = false; }
  } busy;

  auto card = std::make_unique<CardFile>();
  result = card->Create(CString(localPath));
  if (result < 0) return result;
  result = download::RunTransfer(requestUrl, owner, callback, card.get());
  if (result < 0) return result;

  *file = std::move(card);
  return S_OK;
}
