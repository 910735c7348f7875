// One HTTP transfer on WinHTTP (see http_transfer_win32.h); the only file of the download
// service that includes the system's headers.
//
// The session runs in WinHTTP's asynchronous mode. A blocking read cannot be ended from
// outside (closing its handle from another thread leaves it waiting), so every operation
// is started here and completes through the status callback, which only records what
// happened and wakes the waiting thread; that thread waits in slices of 50 ms, between
// which it checks the time limits and asks the receiver whether to go on. Everything the
// receiver sees (head, body, its own checks) thus happens on the calling thread.
#include "platform/net/http_transfer_win32.h"

#include <winsock2.h>  // the Winsock error codes that WinHTTP passes on
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cwctype>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/net/http_redirect_win32.h"

namespace winhttp {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kWaitSlice = std::chrono::milliseconds(50);
// How late the system's reports of received bytes may come: it receives on threads of its
// own, which a loaded machine may leave waiting for a while. The receiver's count of what
// arrived is taken to hold for this long before it is asked, so that a body's pace is
// judged on the bytes that reached the machine, whenever a thread got to tell of them.
constexpr auto kReportingLag = std::chrono::milliseconds(250);
// The most one read asks for: the whole buffer, as much as the body still lacks.
constexpr DWORD kReadBytes = 256 * 1024;
constexpr int kMostRedirects = 10;
// The query modifier for a reply's trailers (Windows 10 1903 and later); older headers lack
// its name.
constexpr DWORD kQueryTrailers = 0x02000000;
// A redirect's own body is read and dropped so that its connection can serve the next
// request; one larger than this is not worth the wait, and the connection is dropped.
constexpr DWORD kLargestDrainedBody = 64 * 1024;

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// What a request's status callback hands to the thread that waits for it. The callback
// runs on the system's threads, and at times inside the call that started an operation,
// so the fields are guarded by `mutex`. A channel is shared by the waiting thread and the
// request handle: the handle's reference is dropped by the callback when the system
// reports the handle closing, its last notification. So an operation that is still
// running when a stopped transfer has returned finds its channel, and reads into its
// buffer, never into freed memory.
struct Channel {
  std::mutex mutex;
  std::condition_variable changed;
  bool completed = false;          // the operation started last has completed
  DWORD completion = 0;            // its notification (WINHTTP_CALLBACK_STATUS_...)
  DWORD value = 0;                 // bytes available or read
  DWORD error = ERROR_SUCCESS;     // the failure of a REQUEST_ERROR
  bool requestOnItsWay = false;    // the connection is made; the stall limit applies
  bool newConnection = false;      // the request opened a connection rather than reuse one
  std::int64_t arrived = 0;        // bytes received for the request, its heads included
  Clock::time_point requestSent;   // when requestOnItsWay was set
  Clock::time_point lastArrival;   // the last sign of the server, or the last operation's start
  std::vector<char> buffer = std::vector<char>(kReadBytes);  // what reads fill
};

// The context value of a request handle: the handle's own reference to its channel.
using ChannelRef = std::shared_ptr<Channel>;

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (context == 0) return;  // the session and connection handles carry none
  auto* ref = reinterpret_cast<ChannelRef*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete ref;
    return;
  }
  Channel& channel = **ref;
  std::lock_guard<std::mutex> lock(channel.mutex);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_CONNECTING_TO_SERVER:
      channel.newConnection = true;
      return;
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
      if (!channel.requestOnItsWay) channel.requestSent = Clock::now();
      channel.requestOnItsWay = true;
      channel.lastArrival = Clock::now();
      return;
    case WINHTTP_CALLBACK_STATUS_RESPONSE_RECEIVED:
      // Bytes arrived, though perhaps not yet a whole head or a piece the caller sees.
      if (info != nullptr && length >= sizeof(DWORD) && *static_cast<DWORD*>(info) > 0) {
        channel.lastArrival = Clock::now();
        channel.arrived += *static_cast<DWORD*>(info);
      }
      return;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      if (!channel.requestOnItsWay) channel.requestSent = Clock::now();
      channel.requestOnItsWay = true;
      channel.value = 0;
      break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      channel.value = 0;
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      channel.value = info != nullptr ? *static_cast<DWORD*>(info) : 0;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      channel.value = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      channel.error =
          info != nullptr ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
      break;
    default:
      return;
  }
  channel.completed = true;
  channel.completion = status;
  channel.lastArrival = Clock::now();
  channel.changed.notify_all();
}

// The process's one session. Its pool of idle connections serves every thread, so that a
// file fetched on a worker thread goes over the connection that the manifest came by on
// the user-interface thread; a request in flight always has a connection of its own, so
// downloads on several threads at once each hold their own. Made on first use, closed when
// the process ends. Null when it cannot be made (GetLastError tells why).
HINTERNET ProcessSession() {
  static std::mutex mutex;
  static Handle session;
  std::lock_guard<std::mutex> lock(mutex);
  if (!session) {
    // The proxy that the system's WinHTTP settings name, if any.
    Handle opened(WinHttpOpen(L"tarvello/0.1", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!opened) return nullptr;
    if (WinHttpSetStatusCallback(opened.get(), &OnStatus, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0) ==
        WINHTTP_INVALID_STATUS_CALLBACK) {
      return nullptr;
    }
    session = std::move(opened);
  }
  return session.get();
}

// This thread's connection handle to the server it spoke to last. Such a handle only names
// a server; the connections themselves belong to the session's pool.
struct ServerHandle {
  Handle connection;
  std::wstring host;
  INTERNET_PORT port = 0;
};

ServerHandle* ThisThreadServer() {
  thread_local ServerHandle server;
  return &server;
}

Outcome OutcomeOfError(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // a receive that ran out of time, as Wine reports it
      return Outcome::TimedOut;
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case WSAECONNREFUSED:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAHOST_NOT_FOUND:
      return Outcome::CannotConnect;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return Outcome::InvalidUrl;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return Outcome::OutOfMemory;
    default:  // connections torn down, replies the system refused, TLS failures
      return Outcome::Failed;
  }
}

// The failure of the call that just returned FALSE; GetLastError read at once.
Outcome LastFailure() { return OutcomeOfError(GetLastError()); }

int TimeoutMilliseconds(std::chrono::milliseconds limit) {
  // 0 would mean no limit at all.
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(limit.count(), 1, INT_MAX));
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// One request and its reply.
class Exchange {
 public:
  Exchange(HINTERNET session, ServerHandle* server, const Limits& limits, Receiver* receiver)
      : session_(session), server_(server), limits_(limits), receiver_(receiver) {}

  // Sends the request for `url` and waits for the reply's head. On Finished the head is
  // in and status() tells its code.
  Outcome Start(const std::string& url);
  long status() const { return status_; }
  // The reply's Location field, UTF-8; empty when it has none.
  std::string Location();
  // The reply's head as the receiver sees it.
  std::string Head();
  // Reads the body to its end (`length` bytes, or to the end the system sees when
  // negative), handing each piece to `piece`, which answers false to end the reading with
  // `refused`.
  template <typename Piece>
  Outcome ReadBody(std::int64_t length, Piece piece, Outcome refused);
  // Whether the reply's body comes in chunks, and, once it has been read, whether the
  // system saw its framing end properly.
  bool Chunked();
  bool FramingEnded();
  // Whether the request opened a connection of its own rather than take one from the pool.
  bool OpenedConnection() const {
    if (!channel_) return false;
    std::lock_guard<std::mutex> lock(channel_->mutex);
    return channel_->newConnection;
  }
  // The head of the final reply is in the receiver's hands: its body is no longer bound by
  // the head's time (the receiver keeps its pace), and what arrives from here on is
  // counted for the receiver until it is handed over.
  void EndHeadTime() {
    headTimeOver_ = true;
    std::lock_guard<std::mutex> lock(channel_->mutex);
    countedFrom_ = channel_->arrived;
  }

 private:
  // Waits for the operation just started to complete with `expected`.
  Outcome Await(DWORD expected);
  // Marks the start of an operation: the time from here on counts towards the limits.
  void Begin();
  std::wstring QueryText(DWORD query);

  HINTERNET session_;
  ServerHandle* server_;
  const Limits& limits_;
  Receiver* receiver_;
  std::shared_ptr<Channel> channel_;
  Handle request_;  // after the channel: closed first, while the channel surely lives
  Clock::time_point started_;
  DWORD value_ = 0;
  long status_ = 0;
  std::string interimHeads_;  // the heads of the interim replies before this one
  // The bytes received for the request when the final head was in (-1: before), and the
  // body's bytes handed over since: what arrived past both is on its way to the receiver.
  // Counted over the whole body, not per read, so that bytes that arrive while no read is
  // pending, or while one is being started, count as soon as the system reports them.
  std::int64_t countedFrom_ = -1;
  std::int64_t handedOver_ = 0;
  bool headTimeOver_ = false;
};

void Exchange::Begin() {
  std::lock_guard<std::mutex> lock(channel_->mutex);
  channel_->completed = false;
  channel_->lastArrival = Clock::now();
}

Outcome Exchange::Await(DWORD expected) {
  for (;;) {
    // The count and the time it holds for are taken together: a thread that is held up
    // between the two must not judge an old count at a later time.
    std::int64_t arriving = 0;
    Clock::time_point asOf;
    {
      std::lock_guard<std::mutex> lock(channel_->mutex);
      asOf = Clock::now() - kReportingLag;
      if (countedFrom_ >= 0) arriving = std::max<std::int64_t>(0, channel_->arrived - countedFrom_ - handedOver_);
    }
    if (!receiver_->Continue(arriving, asOf)) return Outcome::Stopped;
    std::unique_lock<std::mutex> lock(channel_->mutex);
    if (channel_->changed.wait_for(lock, kWaitSlice, [this] { return channel_->completed; })) {
      channel_->completed = false;
      if (channel_->completion == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) return OutcomeOfError(channel_->error);
      if (channel_->completion != expected) return Outcome::Failed;
      value_ = channel_->value;
      return Outcome::Finished;
    }
    const auto now = Clock::now();
    if (channel_->requestOnItsWay ? now - channel_->lastArrival > limits_.stall
                                  : now - started_ > limits_.connect) {
      return Outcome::TimedOut;
    }
    // Header lines or interim replies that keep coming hold the stall limit off, and the
    // system takes them all in before it reports the head: this bound ends them.
    if (channel_->requestOnItsWay && !headTimeOver_ && now - channel_->requestSent > limits_.head) {
      return Outcome::TimedOut;
    }
  }
}

Outcome Exchange::Start(const std::string& url) {
  const std::wstring wideUrl(url.begin(), url.end());  // ASCII
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  // No flags: the path's escapes stay as they are.
  if (!WinHttpCrackUrl(wideUrl.c_str(), static_cast<DWORD>(wideUrl.size()), 0, &parts)) return Outcome::InvalidUrl;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return Outcome::InvalidUrl;
  // A part the URL lacks may come back as a null pointer.
  auto part = [](const wchar_t* text, DWORD length) { return text != nullptr ? std::wstring(text, length) : L""; };
  const std::wstring host = part(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target = part(parts.lpszUrlPath, parts.dwUrlPathLength);
  target += part(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (host.empty()) return Outcome::InvalidUrl;
  if (target.empty()) target = L"/";

  if (!server_->connection || server_->host != host || server_->port != parts.nPort) {
    server_->connection.reset();
    server_->connection.reset(WinHttpConnect(session_, host.c_str(), parts.nPort, 0));
    if (!server_->connection) return LastFailure();
    server_->host = host;
    server_->port = parts.nPort;
  }
  // The target goes out exactly as built: the escape flags keep WinHTTP from encoding it
  // again.
  const DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                      (parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  request_.reset(WinHttpOpenRequest(server_->connection.get(), L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!request_) return LastFailure();
  // Redirects are followed by Fetch. No Accept-Encoding is sent and no decompression
  // asked for: a body comes as the server sent it.
  DWORD disabled = WINHTTP_DISABLE_REDIRECTS;
  if (!WinHttpSetOption(request_.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled)) {
    return LastFailure();
  }
  const int connect = TimeoutMilliseconds(limits_.connect);
  const int stall = TimeoutMilliseconds(limits_.stall);
  if (!WinHttpSetTimeouts(request_.get(), connect, connect, stall, stall)) return LastFailure();
  // Windows refuses a larger head (ERROR_WINHTTP_HEADER_SIZE_OVERFLOW) before it has taken
  // it all in. Wine accepts the option but keeps no bound: there the receiver checks the
  // head once it is in, and the head's time limit ends one that never ends.
  DWORD largestHead = static_cast<DWORD>(std::min<std::size_t>(limits_.largestHead, MAXDWORD));
  (void)WinHttpSetOption(request_.get(), WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &largestHead,
                         sizeof largestHead);

  channel_ = std::make_shared<Channel>();
  auto* ref = new ChannelRef(channel_);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(ref);
  if (!WinHttpSetOption(request_.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
    const Outcome failure = LastFailure();
    delete ref;  // the handle never held it
    return failure;
  }

  started_ = Clock::now();
  Begin();
  if (!WinHttpSendRequest(request_.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                          context)) {
    return LastFailure();
  }
  Outcome outcome = Await(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE);
  if (outcome != Outcome::Finished) return outcome;
  // An interim reply (1xx) is no answer to the request: the final one follows it. Where the
  // system hands one over rather than pass over it, the next reply is asked for; each
  // interim head goes before the final one in Head(), so the head's size bounds count them
  // all. (Wine's WinHTTP cannot go on past one: it refuses a 100 Continue that came with
  // the request's reply, and the next reply after a 103 alike.)
  for (;;) {
    Begin();
    if (!WinHttpReceiveResponse(request_.get(), nullptr)) return LastFailure();
    outcome = Await(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE);
    if (outcome != Outcome::Finished) return outcome;

    DWORD code = 0;
    DWORD size = sizeof code;
    if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
      code = 0;
    }
    status_ = static_cast<long>(code);
    if (status_ < 100 || status_ >= 200 || status_ == 101) return Outcome::Finished;
    interimHeads_ += Head();
    if (interimHeads_.size() > limits_.largestHead) return Outcome::Failed;
  }
}

std::wstring Exchange::QueryText(DWORD query) {
  DWORD bytes = 0;
  // The first call only tells the size, in bytes.
  WinHttpQueryHeaders(request_.get(), query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (!WinHttpQueryHeaders(request_.get(), query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  text.resize(std::min<size_t>(bytes / sizeof(wchar_t), text.size()));
  text.resize(std::min(text.size(), text.find(L'\0')));
  return text;
}

std::string Exchange::Location() { return ToUtf8(QueryText(WINHTTP_QUERY_LOCATION)); }

std::string Exchange::Head() {
  const std::wstring raw = QueryText(WINHTTP_QUERY_RAW_HEADERS_CRLF);
  std::string head = interimHeads_;
  head.reserve(raw.size());
  for (wchar_t c : raw) head.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return head;
}

template <typename Piece>
Outcome Exchange::ReadBody(std::int64_t length, Piece piece, Outcome refused) {
  std::int64_t left = length;
  // One read into the buffer, of at most `most` bytes and no more than the body lacks;
  // Finished with value_ set to the bytes read (0: the end of the body, as the system
  // sees it).
  auto read = [&](DWORD most) {
    const DWORD want = left >= 0 && left < std::int64_t{most} ? static_cast<DWORD>(left) : most;
    Begin();
    if (!WinHttpReadData(request_.get(), channel_->buffer.data(), want, nullptr)) return LastFailure();
    return Await(WINHTTP_CALLBACK_STATUS_READ_COMPLETE);
  };
  // Hands the bytes just read to `piece`.
  auto deliver = [&]() {
    if (left > 0) left -= value_;
    handedOver_ += value_;
    // Complete: the system wrote the buffer before it reported, and nothing writes it now.
    return piece(channel_->buffer.data(), static_cast<size_t>(value_));
  };
  for (;;) {
    // A body of a known length ends with its last byte: nothing past it is read (a server
    // may send more, which WinHTTP would hand over as part of the body), and no read waits
    // on a connection that is kept open for the next request.
    if (left == 0) return Outcome::Finished;
    // First what the system holds already, which a read takes without waiting. Wine's
    // WinHTTP, asked for more than it holds, goes on reading the network on the calling
    // thread until the buffer is full, where no stop could reach it.
    Begin();
    if (!WinHttpQueryDataAvailable(request_.get(), nullptr)) return LastFailure();
    Outcome outcome = Await(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE);
    if (outcome != Outcome::Finished) return outcome;
    if (value_ == 0) return Outcome::Finished;
    outcome = read(std::min(value_, kReadBytes));
    if (outcome != Outcome::Finished) return outcome;
    if (value_ == 0) return Outcome::Finished;
    if (!deliver()) return refused;
    if (left == 0) return Outcome::Finished;
    // Then, with nothing held, the whole buffer at once: the system fills it from the
    // network on its own threads while this one keeps the limits and the receiver's checks,
    // what arrives meanwhile counted (so that a slow body keeps its pace). Each 8 KiB
    // asked for and read alone would cost two hand-offs between threads.
    outcome = read(kReadBytes);
    if (outcome != Outcome::Finished) return outcome;
    if (value_ == 0) return Outcome::Finished;
    if (!deliver()) return refused;
  }
}

bool Exchange::Chunked() {
  std::wstring coding = QueryText(WINHTTP_QUERY_TRANSFER_ENCODING);
  for (wchar_t& c : coding) c = static_cast<wchar_t>(std::towlower(c));
  return coding.find(L"chunked") != std::wstring::npos;
}

bool Exchange::FramingEnded() {
  // The trailer section, empty or not, follows the last chunk: a system that can be asked
  // for it (Windows 10 1903 and later, once the body has been read) saw the framing end.
  // One that refuses the query cannot say, and the body is refused: Wine takes a body cut
  // before its last chunk, and a chunk size too large for 64 bits read modulo 2^64, as
  // whole ones.
  DWORD bytes = 0;
  if (WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF | kQueryTrailers,
                          WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX)) {
    return true;
  }
  const DWORD error = GetLastError();
  return error == ERROR_INSUFFICIENT_BUFFER || error == ERROR_WINHTTP_HEADER_NOT_FOUND;
}

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// How often a request is sent again after a connection from the pool failed it.
constexpr int kMostRetries = 2;

// Sends the request for `url` on `exchange`. A connection from the pool may have gone bad
// while it was idle (the server closed it, or sent bytes past the last body, which would
// be read as the start of the next reply): a request that such a connection failed before
// any reply came is sent again, on the connection the pool gives next, a new one at the
// latest.
Outcome StartExchange(std::optional<Exchange>* exchange, HINTERNET session, ServerHandle* server,
                      const Limits& limits, Receiver* receiver, const std::string& url) {
  for (int retries = 0;; ++retries) {
    exchange->emplace(session, server, limits, receiver);
    const Outcome outcome = (*exchange)->Start(url);
    if (outcome != Outcome::Failed || (*exchange)->OpenedConnection() || retries == kMostRetries) return outcome;
  }
}

}  // namespace

Outcome Fetch(const std::string& url, const Limits& limits, Receiver* receiver) {
  HINTERNET session = ProcessSession();
  if (session == nullptr) return LastFailure();
  ServerHandle* server = ThisThreadServer();
  std::string current = url;
  for (int redirects = 0;; ++redirects) {
    std::optional<Exchange> started;
    Outcome outcome = StartExchange(&started, session, server, limits, receiver, current);
    if (outcome != Outcome::Finished) return outcome;
    Exchange& exchange = *started;
    std::string location = IsRedirect(exchange.status()) ? exchange.Location() : std::string();
    if (location.empty()) {
      exchange.EndHeadTime();
      if (!receiver->OnHead(exchange.Head())) return Outcome::HeadRefused;
      outcome = exchange.ReadBody(
          receiver->BodyLength(), [receiver](const char* data, size_t size) { return receiver->OnBody(data, size); },
          Outcome::BodyRefused);
      if (outcome == Outcome::Finished && exchange.Chunked() && !exchange.FramingEnded()) return Outcome::Failed;
      return outcome;
    }
    std::string next;
    if (redirects == kMostRedirects || !ResolveRedirect(current, location, &next)) return Outcome::RedirectRefused;
    // The redirect's own body, read and dropped; a large one is not waited for.
    DWORD drained = 0;
    outcome = exchange.ReadBody(
        -1,
        [&drained](const char*, size_t size) {
          drained += static_cast<DWORD>(size);
          return drained <= kLargestDrainedBody;
        },
        Outcome::Finished);
    // A redirect whose body trickles past the head's time fails as its head would.
    if (outcome == Outcome::Stopped || outcome == Outcome::OutOfMemory || outcome == Outcome::TimedOut) {
      return outcome;
    }
    current = std::move(next);
  }
}

}  // namespace winhttp
