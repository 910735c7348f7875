// The URL download service on libcurl. Each thread keeps one multi handle (which owns the
// connection cache) and one easy handle, so the next download on that thread reuses the
// open connection. The transfer is driven by our own short poll loop rather than
// curl_easy_perform, so the progress callback runs often enough for a millisecond stall
// limit and a prompt stop, even while no data arrives.
#include "platform/url_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cstring.h"
#include "platform/file_system.h"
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
// How much of a body may arrive before its write to the device is started.
constexpr curl_off_t kWritebackChunk = 1 << 20;
constexpr long kReceiveBufferBytes = 256 * 1024;
constexpr size_t kMaxNameBytes = 255;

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
// The local file.

HRESULT WriteFailure(int error) {
  return error == ENOSPC || error == EDQUOT ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
}

// The permissions a file created by open(..., 0666) would get. Read from /proc where
// possible, since asking umask() means changing it for a moment for the whole process.
mode_t NewFileMode() {
  static std::once_flag once;
  static mode_t mode = 0644;
  std::call_once(once, [] {
    mode_t mask = 0;
    bool known = false;
    std::ifstream status("/proc/self/status");
    for (std::string line; !known && std::getline(status, line);) {
      if (line.rfind("Umask:", 0) != 0) continue;
      char* end = nullptr;
      unsigned long value = std::strtoul(line.c_str() + 6, &end, 8);
      known = end != line.c_str() + 6;
      mask = static_cast<mode_t>(value);
    }
    if (!known) {
      mask = ::umask(077);  // the restrictive value while it stands
      ::umask(mask);
    }
    mode = 0666 & ~mask;
  });
  return mode;
}

// The body's temporary file beside the destination: removed on destruction unless it was
// committed (renamed over the destination).
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  [[nodiscard]] HRESULT Create(const std::string& folder, std::string_view name) {
    // ".<name>.XXXXXX.part" must stay a valid name: shorten long names on a UTF-8 boundary.
    constexpr size_t kDecoration = 13;
    size_t keep = std::min(name.size(), kMaxNameBytes - kDecoration);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    std::string pattern = folder + "/." + std::string(name.substr(0, keep)) + ".XXXXXX.part";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkostemps(buffer.data(), 5, O_CLOEXEC);
    if (fd < 0) return STG_E_WRITEFAULT;
    fd_ = fd;
    path_ = buffer.data();
    if (::fchmod(fd_, NewFileMode()) != 0) return STG_E_WRITEFAULT;
    return S_OK;
  }

  int fd() const { return fd_; }

  // Flushes the file to the device, puts it in place of `target`, then flushes the folder
  // so that the new name survives a power cut.
  [[nodiscard]] HRESULT Commit(const std::string& folder, const std::string& target) {
    if (::fsync(fd_) != 0) return WriteFailure(errno);
    int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) return WriteFailure(errno);
    if (::rename(path_.c_str(), target.c_str()) != 0) return STG_E_WRITEFAULT;
    path_.clear();
    // The file is in place whatever happens now; some file systems cannot flush a folder.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      (void)::fsync(dir);
      ::close(dir);
    }
    return S_OK;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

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

struct Transfer {
  CURL* easy = nullptr;
  int fd = -1;
  IBindStatusCallback* callback = nullptr;
  HWND owner = nullptr;
  std::chrono::milliseconds stallLimit{kDefaultStallMilliseconds};
  bool requestSent = false;
  Clock::time_point lastActivity;
  bool bodyStarted = false;
  curl_off_t received = 0;
  curl_off_t writebackFrom = 0;  // bytes before this offset have had their write started
  curl_off_t total = 0;  // Content-Length of the body, 0 when unknown
  HRESULT writeError = S_OK;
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
  size_t written = 0;
  while (written < length) {
    ssize_t n = ::write(t->fd, data + written, length - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      t->writeError = WriteFailure(errno);
      return written;  // a short count makes curl stop with CURLE_WRITE_ERROR
    }
    written += static_cast<size_t>(n);
  }
  t->received += static_cast<curl_off_t>(length);
  // Starts the device write of what has arrived so far, without waiting for it, so that
  // the flush before the rename finds little left to do: the card is written while the
  // rest of the body is still on its way, not after it.
  if (t->received - t->writebackFrom >= kWritebackChunk) {
    (void)::sync_file_range(t->fd, t->writebackFrom, t->received - t->writebackFrom, SYNC_FILE_RANGE_WRITE);
    t->writebackFrom = t->received;
  }
  return length;
}

size_t OnHeader(char* /*data*/, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->lastActivity = Clock::now();
  return size * count;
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
    (void)t->callback->OnProgress(Saturate(t->received), Saturate(t->total), BINDSTATUS_DOWNLOADINGDATA,
                                  nullptr);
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
      return status >= 200 && status < 300 ? S_OK : HttpFailure(status);
    case CURLE_HTTP_RETURNED_ERROR:
      return HttpFailure(status);
    case CURLE_ABORTED_BY_CALLBACK:
      return t.stop == StopReason::Stalled ? INET_E_CONNECTION_TIMEOUT : E_ABORT;
    case CURLE_WRITE_ERROR:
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

HRESULT URLDownloadToFileW(IUnknown* caller, LPCWSTR url, LPCWSTR localPath, DWORD reserved,
                           IBindStatusCallback* callback) {
  if (caller != nullptr || reserved != 0 || url == nullptr || localPath == nullptr) return E_INVALIDARG;
  HWND owner = MainWindowHandle();

  std::string requestUrl;
  HRESULT result = BuildRequestUrl(url, &requestUrl);
  if (Failed(result)) return result;

  std::string native;
  if (!ToNativePath(CString(localPath), &native) || native.empty()) return E_INVALIDARG;
  size_t slash = native.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
  std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
  if (name.empty()) return STG_E_WRITEFAULT;

  Session* session = ThisThreadSession();
  if (session == nullptr) return E_OUTOFMEMORY;
  if (session->busy) return E_FAIL;
  struct Busy {
    Session* session;
    ~Busy() { session->busy = false; }
  } busy{session};
  session->busy = true;

  TempFile temp;
  result = temp.Create(folder, name);
  if (Failed(result)) return result;

  Transfer transfer;
  transfer.easy = session->easy.get();
  transfer.fd = temp.fd();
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

  result = temp.Commit(folder, native);
  if (Failed(result)) return result;
  if (callback != nullptr) {
    (void)callback->OnProgress(Saturate(transfer.received), Saturate(transfer.received),
                               BINDSTATUS_ENDDOWNLOADDATA, nullptr);
  }
  return S_OK;
}

void SetDownloadTimeouts(long connectMilliseconds, long stallMilliseconds) {
  g_connectMilliseconds.store(connectMilliseconds);
  g_stallMilliseconds.store(stallMilliseconds);
}

void SetDownloadAbortCheck(bool (*shouldAbort)()) { g_abortCheck.store(shouldAbort); }
