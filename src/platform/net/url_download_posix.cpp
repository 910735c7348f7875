// The transport of the URL download service on libcurl. The process keeps its connections
// in a pool of multi handles (each owns a connection cache), shared by every thread; each
// download has an easy handle of its own. The transfer is driven by our own short poll loop
// rather than curl_easy_perform, so the progress callback runs often enough for a
// millisecond stall limit and a prompt stop, even while no data arrives.
#include "platform/net/transport.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/card_file.h"
#include "platform/net/download_limits.h"
#include "platform/net/http_reply.h"
#include "platform/net/receive_state.h"

namespace {

using Clock = std::chrono::steady_clock;

// Upper bound of one wait for socket activity; sets how often the stall limit and the
// stop check are looked at while nothing arrives.
constexpr int kPollMilliseconds = 50;
constexpr long kReceiveBufferBytes = 256 * 1024;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;

// The connection caches of the process. A download takes one for as long as it runs and
// gives it back when it ends; the next download, on whichever thread, takes the one given
// back last, so that a file fetched on a worker thread goes over the connection the
// manifest came by on the user-interface thread, while downloads running at the same time
// on several threads each take a cache, and so a connection, of their own. A multi handle
// may move from thread to thread but never serves two at once; the pool's lock orders each
// hand-over. (libcurl's share interface can put one connection cache behind several
// handles, but does not support handles using it from concurrent threads: two of them may
// be given the same connection.) A cache that waits while kMostPassedOver other downloads
// start is closed with its connections: downloads one after another only ever take the
// cache given back last, and the caches that downloads at once left behind would otherwise
// wait for ever, their connections long closed by the server.
class MultiPool {
 public:
  // A multi handle of its own for the caller, null when libcurl cannot make one.
  Multi Take() {
    std::vector<Multi> unused;  // closed once the lock is let go
    std::lock_guard<std::mutex> lock(mutex_);
    ++takes_;
    while (!idle_.empty() && takes_ - idle_.front().takesBefore > kMostPassedOver) {
      unused.push_back(std::move(idle_.front().multi));
      idle_.erase(idle_.begin());
    }
    // A server sends nothing on an idle connection unasked. Bytes that wait there (the
    // rest of a reply past its length, or a whole reply sent ahead) would be read as the
    // answer to the next request on it, so its cache goes with it; so does one whose
    // server closed it.
    while (!idle_.empty() && HoldsUnaskedBytes(idle_.back().socket)) {
      unused.push_back(std::move(idle_.back().multi));
      idle_.pop_back();
    }
    if (idle_.empty()) return Multi(curl_multi_init());
    Multi multi = std::move(idle_.back().multi);
    idle_.pop_back();
    return multi;
  }
  // `socket` is the connection the last download on `multi` used, if it is kept.
  void Give(Multi multi, curl_socket_t socket) {
    if (!multi) return;
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back({std::move(multi), takes_, socket});
  }

 private:
  static bool HoldsUnaskedBytes(curl_socket_t socket) {
    if (socket == CURL_SOCKET_BAD) return false;
    pollfd idle{socket, POLLIN, 0};
    return ::poll(&idle, 1, 0) != 0;
  }

  // More than a whole run starts (its manifest and at most 49 files), so that no run closes
  // a cache it may still want: a server then sees no more connections from a run than the
  // downloads it keeps going at once.
  static constexpr long long kMostPassedOver = 64;
  struct Idle {
    Multi multi;
    long long takesBefore;  // the takes before this cache was given back
    curl_socket_t socket;   // its kept connection, or CURL_SOCKET_BAD when unknown
  };

  std::mutex mutex_;
  long long takes_ = 0;
  std::vector<Idle> idle_;  // the one given back last at the end
};

// The pool, made on first use. It is never destroyed: a download still running on another
// thread while the process exits would give its handle back to a pool already gone. The
// system closes the connections with the process.
MultiPool* ThePool() {
  static std::once_flag once;
  static CURLcode initialised = CURLE_OK;
  std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (initialised != CURLE_OK) return nullptr;
  static MultiPool* const pool = new MultiPool;
  return pool;
}

// A multi handle taken from the pool for one download, given back when it ends.
class MultiLease {
 public:
  explicit MultiLease(MultiPool* pool) : pool_(pool), multi_(pool != nullptr ? pool->Take() : Multi()) {}
  MultiLease(const MultiLease&) = delete;
  MultiLease& operator=(const MultiLease&) = delete;
  ~MultiLease() {
    if (pool_ != nullptr) pool_->Give(std::move(multi_), socket_);
  }
  CURLM* get() const { return multi_.get(); }
  // The connection that the last download on this cache used (libcurl tells it only while
  // the download runs), which the cache keeps unless the download ended it.
  void RememberConnection(curl_socket_t socket) { socket_ = socket; }

 private:
  MultiPool* pool_;
  Multi multi_;
  curl_socket_t socket_ = CURL_SOCKET_BAD;
};

// What a transfer's callbacks share: the receiving state common to both transports, and
// what only this transport watches (when the request went out, the last byte's arrival).
struct Transfer {
  explicit Transfer(CardFile* card, IBindStatusCallback* callback, HWND owner) : state(card, callback, owner) {}

  download::ReceiveState state;
  std::chrono::milliseconds stallLimit = download::StallLimit();
  std::chrono::milliseconds headLimit = download::HeadLimit();
  bool requestSent = false;
  Clock::time_point lastActivity;
  // From each request going out until the final reply's head has ended (interim replies
  // and followed redirects, bodies included, count towards the head's time).
  bool headPending = false;
  Clock::time_point requestedAt;
  bool replyRefused = false;  // the transfer was stopped at the end of an unusable reply's headers
  char error[CURL_ERROR_SIZE] = {};  // libcurl's words for a failure, for its cause
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t length = size * count;
  t->lastActivity = Clock::now();
  // A short count makes curl stop with CURLE_WRITE_ERROR.
  return t->state.ReceiveBody(data, length) ? length : 0;
}

// Receives each header line whole, its line end included, the blank line that ends the
// headers too, and after a chunked body its trailer lines.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t length = size * count;
  t->lastActivity = Clock::now();
  // Only 3xx replies are followed and 1xx ones are interim: a 2xx reply is the final one.
  if (t->state.ReadHeaderLine(std::string_view(data, length)) == download::HeaderLine::End &&
      download::IsFinal(t->state.reply())) {
    if (!t->state.FinalHeadEnded(t->lastActivity)) {
      t->replyRefused = true;
      return 0;  // a short count makes curl stop with CURLE_WRITE_ERROR
    }
    t->headPending = false;
  }
  return length;
}

// Called once the connection is made (or reused) and the request is about to go out:
// from here on the stall limit applies; the connection time has its own limit.
int OnRequestReady(void* user, char* /*remoteIp*/, char* /*localIp*/, int /*remotePort*/, int /*localPort*/) {
  auto* t = static_cast<Transfer*>(user);
  t->requestSent = true;
  t->lastActivity = Clock::now();
  t->headPending = true;
  t->requestedAt = t->lastActivity;
  return CURL_PREREQFUNC_OK;
}

int OnTick(void* user, curl_off_t /*downloadTotal*/, curl_off_t /*downloaded*/, curl_off_t /*uploadTotal*/,
           curl_off_t /*uploaded*/) {
  auto* t = static_cast<Transfer*>(user);
  const Clock::time_point now = Clock::now();
  if (!t->state.KeepGoing(now)) return 1;
  // Bytes that keep coming, a header line or an interim reply at a time, hold the stall
  // limit off: the head's own time ends such a reply.
  if ((t->requestSent && now - t->lastActivity > t->stallLimit) ||
      (t->headPending && now - t->requestedAt > t->headLimit)) {
    t->state.TimedOut();
    return 1;
  }
  return 0;
}

CURLcode Configure(CURL* easy, const std::string& url, Transfer* t) {
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  // Larger reads than the library's 16 KiB: fewer system calls per megabyte received.
  // Only a speed-up: should the library refuse the size, its default stays.
  (void)curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(download::ConnectLimit().count()));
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

// Runs the download `easy` of `t` on `multi` to its end, on the calling thread; `kept` is
// then the connection it leaves open in the cache, or CURL_SOCKET_BAD (libcurl tells it
// only while the download is still attached to the cache).
CURLcode Run(CURLM* multi, CURL* easy, Transfer* t, curl_socket_t* kept) {
  *kept = CURL_SOCKET_BAD;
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
    // The library calls OnTick in most of its states but not in all (a name being
    // resolved): a stop asked for ends the transfer here whatever its state. Detaching
    // the download closes a connection in the middle of a reply rather than keep it.
    if (t->state.StopAsked()) return CURLE_ABORTED_BY_CALLBACK;
  }
  if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, kept) != CURLE_OK) *kept = CURL_SOCKET_BAD;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
  }
  return CURLE_FAILED_INIT;
}

HRESULT ResultOf(CURLcode code, const Transfer& t, long status) {
  switch (code) {
    case CURLE_OK:
      // The library also ends without error after a status line alone, headers cut short,
      // a 204 or a 206: the final reply's headers decide.
      return t.state.Result();
    case CURLE_HTTP_RETURNED_ERROR:
      return download::HttpFailure(status);
    case CURLE_ABORTED_BY_CALLBACK:
      return t.state.StopResult();
    case CURLE_WRITE_ERROR:
      return t.replyRefused ? t.state.Result() : t.state.WriteFailure();
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return INET_E_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return INET_E_CONNECTION_TIMEOUT;
    case CURLE_URL_MALFORMAT:
      return INET_E_INVALID_URL;
    case CURLE_OUT_OF_MEMORY:
      // libcurl reports a head line too long for it (the bound both systems keep) as
      // memory it would not take: the reply is refused, as on Windows.
      if (t.requestSent && t.headPending) return INET_E_DOWNLOAD_FAILURE;
      return E_OUTOFMEMORY;
    default:  // cut-short bodies, refused redirects, protocol and TLS failures
      return INET_E_DOWNLOAD_FAILURE;
  }
}

// Whether a transfer that ended with `code` failed on a connection taken from the pool
// before any reply came: the server closed the connection while it was idle, or sent
// bytes past the last body that were read as this reply's start.
bool FailedOnAPooledConnection(CURL* easy, CURLcode code, const Transfer& t) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:  // a "reply" without a status line
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      break;
    default:
      return false;
  }
  long connects = 0;
  if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects) != CURLE_OK) return false;
  return connects == 0 && t.state.reply().status == 0 && t.state.received() == 0;
}

}  // namespace

HRESULT download::RunTransfer(const std::string& requestUrl, HWND owner, IBindStatusCallback* callback,
                              CardFile* card) {
  MultiLease multi(ThePool());
  if (multi.get() == nullptr) return E_OUTOFMEMORY;
  for (bool fresh = false;; fresh = true) {
    // A fresh easy handle rather than one reset for each download: some libcurl releases
    // (7.88 among them) keep, from one transfer on a handle to the next, a pointer to the
    // earlier transfer's last stored header, freed by then, and a reply whose first field
    // line starts with white space is then unfolded onto it, corrupting the heap. A fresh
    // handle starts with none; the connections stay with the multi handle all the same.
    Easy easy(curl_easy_init());
    if (!easy) return E_OUTOFMEMORY;

    Transfer transfer(card, callback, owner);
    CURLcode code = Configure(easy.get(), requestUrl, &transfer);
    // A request that a pooled connection failed before any reply came goes once more, on
    // a new connection.
    if (code == CURLE_OK && fresh) code = curl_easy_setopt(easy.get(), CURLOPT_FRESH_CONNECT, 1L);
    if (code == CURLE_OK) code = curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, transfer.error);
    if (code != CURLE_OK) return code == CURLE_OUT_OF_MEMORY ? E_OUTOFMEMORY : E_FAIL;
    curl_socket_t kept = CURL_SOCKET_BAD;
    code = Run(multi.get(), easy.get(), &transfer, &kept);
    multi.RememberConnection(kept);
    if (!fresh && FailedOnAPooledConnection(easy.get(), code, transfer)) continue;
    long status = 0;
    if (curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
    const HRESULT result = ResultOf(code, transfer, status);
    if (result < 0) {
      transfer.state.ReportFailure(requestUrl, result,
                                   transfer.error[0] != '\0' ? transfer.error : curl_easy_strerror(code));
    }
    return result;
  }
}
