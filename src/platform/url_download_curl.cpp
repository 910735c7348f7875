// The URL download service on libcurl. Each thread keeps one multi handle (which owns the
// connection cache) and one easy handle, so the next download on that thread reuses the
// open connection. The transfer is driven by our own short poll loop rather than
// curl_easy_perform, so the progress callback runs often enough for a millisecond stall
// limit and a prompt stop, even while no data arrives.
#include "platform/url_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/card_file.h"
#include "platform/cstring.h"
#include "platform/stop_signals.h"
#include "platform/text_convert.h"
#include "platform/ui_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kDefaultConnectMilliseconds = 15000;
constexpr long kDefaultStallMilliseconds = 30000;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// Upper bound of one wait for socket activity; sets how often the stall limit and the
// stop check are looked at while nothing arrives.
constexpr int kPollMilliseconds = 50;
constexpr long kReceiveBufferBytes = 256 * 1024;

std::atomic<long> g_connectMilliseconds{kDefaultConnectMilliseconds};
std::atomic<long> g_stallMilliseconds{kDefaultStallMilliseconds};
std::atomic<bool (*)()> g_abortCheck{nullptr};

constexpr bool Failed(HRESULT result) { return result < 0; }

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

// ---------------------------------------------------------------------------------------
// The transfer.

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

struct Session {
  std::unique_ptr<CURL, EasyDeleter> easy;
  // Declared last so that it is cleaned up first, closing the cached connections while
  // the easy handle still exists.
  std::unique_ptr<CURLM, MultiDeleter> multi;
  bool busy = false;
};

Session* ThisThreadSession() {
  static std::once_flag once;
  static CURLcode initialised = CURLE_OK;
  std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (initialised != CURLE_OK) return nullptr;
  thread_local Session session;
  if (!session.easy) session.easy.reset(curl_easy_init());
  if (!session.multi) session.multi.reset(curl_multi_init());
  return session.easy && session.multi ? &session : nullptr;
}

enum class StopReason { None, Stalled, Aborted };

// What the header lines of one reply have said. Every status line starts a new one: the
// headers of a redirect or of an interim (1xx) reply come before those of the final reply.
struct Reply {
  long status = 0;             // 0 until a status line with a valid code has arrived
  bool headersEnded = false;   // the blank line after the headers has arrived
  curl_off_t length = -1;      // the Content-Length, -1 while none was given
  bool unusable = false;       // a length or a content encoding that rules the body out
};

// A body is taken as the file only from a plain 200 (or 203) reply whose headers arrived
// whole: a 206 is part of a file (and we never ask for a range), a 204 has no body, and
// headers cut short are no reply at all, even when the library lets them pass.
bool IsUsable(const Reply& reply) {
  return reply.headersEnded && !reply.unusable && (reply.status == 200 || reply.status == 203);
}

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

// Adds one Content-Length field to `reply`. The library reads "4abc" or "+4" as 4, takes
// the last of two different lengths and reads to the end of the connection after a length
// too large for it; each of those leaves the body's end in doubt, so the reply is marked
// unusable. A list of one number repeated ("10, 10", or the field twice) is one length.
void AddContentLength(std::string_view value, Reply* reply) {
  bool valid = EachListElement(value, [reply](std::string_view number) {
    if (number.empty()) return false;
    curl_off_t length = 0;
    for (char c : number) {
      if (c < '0' || c > '9') return false;
      int digit = c - '0';
      if (length > (std::numeric_limits<curl_off_t>::max() - digit) / 10) return false;  // no file is that large
      length = length * 10 + digit;
    }
    if (reply->length >= 0 && reply->length != length) return false;
    reply->length = length;
    return true;
  });
  if (!valid) reply->unusable = true;
}

// Adds one Content-Encoding field to `reply`. The request asks for no encoding, so the
// library passes an encoded body on as it came: stored, it would not be the file. Only
// "identity" (no encoding at all) is accepted.
void AddContentEncoding(std::string_view value, Reply* reply) {
  bool plain = EachListElement(
      value, [](std::string_view coding) { return coding.empty() || EqualsIgnoringCase(coding, "identity"); });
  if (!plain) reply->unusable = true;
}

struct Transfer {
  CURL* easy = nullptr;
  CardFile* card = nullptr;
  IBindStatusCallback* callback = nullptr;
  HWND owner = nullptr;
  std::chrono::milliseconds stallLimit{kDefaultStallMilliseconds};
  bool requestSent = false;
  Clock::time_point lastActivity;
  bool bodyStarted = false;
  curl_off_t received = 0;
  curl_off_t total = 0;  // Content-Length of the body, 0 when unknown
  HRESULT writeError = S_OK;
  Reply reply;  // the latest reply's headers
  bool replyRefused = false;  // the transfer was stopped at the end of an unusable reply's headers
  StopReason stop = StopReason::None;
  bool notified = false;
  Clock::time_point lastNotify;
  curl_off_t lastNotified = 0;
};

ULONG Saturate(curl_off_t count) {
  if (count <= 0) return 0;
  return count >= curl_off_t{0xFFFFFFFF} ? 0xFFFFFFFFu : static_cast<ULONG>(count);
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t length = size * count;
  t->lastActivity = Clock::now();
  if (!t->bodyStarted) {
    t->bodyStarted = true;
    curl_off_t contentLength = -1;
    if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &contentLength) == CURLE_OK &&
        contentLength > 0) {
      t->total = contentLength;
    }
  }
  HRESULT written = t->card->Write(data, length);
  if (Failed(written)) {
    t->writeError = written;
    return 0;  // a short count makes curl stop with CURLE_WRITE_ERROR
  }
  t->received += static_cast<curl_off_t>(length);
  return length;
}

// Receives each header line whole, its line end included, the blank line that ends the
// headers too, and after a chunked body its trailer lines.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t length = size * count;
  t->lastActivity = Clock::now();
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  // No field name holds '/', so this is a status line, never a header or a trailer. The
  // library reads the prefix without regard to case; so must we, to see every reply start.
  if (line.size() >= 5 && EqualsIgnoringCase(line.substr(0, 5), "HTTP/")) {
    t->reply = Reply{};
    t->reply.status = StatusCode(line);
    return length;
  }
  // Trailers say nothing about the body that has already arrived whole.
  if (t->reply.headersEnded) return length;
  if (line.empty()) {
    t->reply.headersEnded = true;
    // Only 3xx replies are followed and 1xx ones are interim: a 2xx reply is the final one.
    // An unusable one stops here rather than have its body taken in for nothing.
    bool final = t->reply.status >= 200 && t->reply.status < 300;
    if (final && !IsUsable(t->reply)) {
      t->replyRefused = true;
      return 0;  // a short count makes curl stop with CURLE_WRITE_ERROR
    }
    return length;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  if (EqualsIgnoringCase(name, "content-length")) {
    AddContentLength(value, &t->reply);
  } else if (EqualsIgnoringCase(name, "content-encoding")) {
    AddContentEncoding(value, &t->reply);
  }
  return length;
}

// Called once the connection is made (or reused) and the request is about to go out:
// from here on the stall limit applies; the connection time has its own limit.
int OnRequestReady(void* user, char* /*remoteIp*/, char* /*localIp*/, int /*remotePort*/, int /*localPort*/) {
  auto* t = static_cast<Transfer*>(user);
  t->requestSent = true;
  t->lastActivity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

bool ShouldStop(const Transfer& t) {
  bool (*check)() = g_abortCheck.load();
  if (check != nullptr) return check();
  return StopRequested() || (t.owner != nullptr && !IsLiveWindowHandle(t.owner));
}

int OnTick(void* user, curl_off_t /*downloadTotal*/, curl_off_t /*downloaded*/, curl_off_t /*uploadTotal*/,
           curl_off_t /*uploaded*/) {
  auto* t = static_cast<Transfer*>(user);
  if (ShouldStop(*t)) {
    t->stop = StopReason::Aborted;
    return 1;
  }
  Clock::time_point now = Clock::now();
  if (t->requestSent && now - t->lastActivity > t->stallLimit) {
    t->stop = StopReason::Stalled;
    return 1;
  }
  // A body known to be complete is not reported here: the final notification follows as
  // soon as the file is in place, and for a small file that would be the same figure twice.
  bool complete = t->total > 0 && t->received >= t->total;
  if (t->callback != nullptr && t->bodyStarted && !complete && t->received != t->lastNotified &&
      (!t->notified || now - t->lastNotify >= kProgressInterval)) {
    t->notified = true;
    t->lastNotify = now;
    t->lastNotified = t->received;
    // E_ABORT from the callback stops the download, as it does with the original service.
    if (t->callback->OnProgress(Saturate(t->received), Saturate(t->total), BINDSTATUS_DOWNLOADINGDATA,
                                nullptr) == E_ABORT) {
      t->stop = StopReason::Aborted;
      return 1;
    }
  }
  return 0;
}

CURLcode Configure(CURL* easy, const std::string& url, Transfer* t) {
  curl_easy_reset(easy);  // keeps the connections; every option is set again below
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  // Larger reads than the library's 16 KiB: fewer system calls per megabyte received.
  // Only a speed-up: the library refuses a new size while it still holds the buffer of an
  // earlier transfer (after a refused redirect, for one), and the default then stays.
  (void)curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_CONNECTTIMEOUT_MS, g_connectMilliseconds.load());
  set(CURLOPT_FAILONERROR, 1L);
  set(CURLOPT_USERAGENT, "tarvello/0.1");
  set(CURLOPT_WRITEFUNCTION, &OnBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(t));
  set(CURLOPT_HEADERFUNCTION, &OnHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(t));
  set(CURLOPT_PREREQFUNCTION, &OnRequestReady);
  set(CURLOPT_PREREQDATA, static_cast<void*>(t));
  set(CURLOPT_XFERINFOFUNCTION, &OnTick);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(t));
  set(CURLOPT_NOPROGRESS, 0L);
  return rc;
}

// Runs the transfer on the calling thread until it ends.
CURLcode Run(CURLM* multi, CURL* easy) {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { curl_multi_remove_handle(multi, easy); }
  } detach{multi, easy};
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
    if (running == 0) break;
    if (curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr) != CURLM_OK) return CURLE_FAILED_INIT;
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
  }
  return CURLE_FAILED_INIT;
}

HRESULT HttpFailure(long status) {
  return status == 404 || status == 410 ? INET_E_RESOURCE_NOT_FOUND : INET_E_DOWNLOAD_FAILURE;
}

HRESULT ResultOf(CURLcode code, const Transfer& t, long status) {
  switch (code) {
    case CURLE_OK:
      // The library also ends without error after a status line alone, headers cut short,
      // a 204 or a 206: the final reply's headers decide.
      return IsUsable(t.reply) ? S_OK : HttpFailure(status);
    case CURLE_HTTP_RETURNED_ERROR:
      return HttpFailure(status);
    case CURLE_ABORTED_BY_CALLBACK:
      return t.stop == StopReason::Stalled ? INET_E_CONNECTION_TIMEOUT : E_ABORT;
    case CURLE_WRITE_ERROR:
      if (t.replyRefused) return INET_E_DOWNLOAD_FAILURE;
      return Failed(t.writeError) ? t.writeError : STG_E_WRITEFAULT;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return INET_E_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return INET_E_CONNECTION_TIMEOUT;
    case CURLE_URL_MALFORMAT:
      return INET_E_INVALID_URL;
    case CURLE_OUT_OF_MEMORY:
      return E_OUTOFMEMORY;
    default:  // cut-short bodies, refused redirects, protocol and TLS failures
      return INET_E_DOWNLOAD_FAILURE;
  }
}

}  // namespace

HRESULT URLDownloadToCardFile(LPCWSTR url, LPCWSTR localPath, IBindStatusCallback* callback,
                              std::unique_ptr<CardFile>* file) {
  if (url == nullptr || localPath == nullptr || file == nullptr) return E_INVALIDARG;
  HWND owner = MainWindowHandle();

  std::string requestUrl;
  HRESULT result = BuildRequestUrl(url, &requestUrl);
  if (Failed(result)) return result;

  Session* session = ThisThreadSession();
  if (session == nullptr) return E_OUTOFMEMORY;
  if (session->busy) return E_FAIL;
  struct Busy {
    Session* session;
    ~Busy() { session->busy = false; }
  } busy{session};
  session->busy = true;

  auto card = std::make_unique<CardFile>();
  result = card->Create(CString(localPath));
  if (Failed(result)) return result;

  Transfer transfer;
  transfer.easy = session->easy.get();
  transfer.card = card.get();
  transfer.callback = callback;
  transfer.owner = owner;
  transfer.stallLimit = std::chrono::milliseconds(g_stallMilliseconds.load());
  CURLcode code = Configure(transfer.easy, requestUrl, &transfer);
  if (code != CURLE_OK) return code == CURLE_OUT_OF_MEMORY ? E_OUTOFMEMORY : E_FAIL;
  code = Run(session->multi.get(), transfer.easy);
  long status = 0;
  if (curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
  result = ResultOf(code, transfer, status);
  if (Failed(result)) return result;

  *file = std::move(card);
  return S_OK;
}

void SetDownloadTimeouts(long connectMilliseconds, long stallMilliseconds) {
  g_connectMilliseconds.store(connectMilliseconds);
  g_stallMilliseconds.store(stallMilliseconds);
}

void SetDownloadAbortCheck(bool (*shouldAbort)()) { g_abortCheck.store(shouldAbort); }
