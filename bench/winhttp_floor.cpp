// winhttp_floor: how fast WinHTTP itself can fetch a set of files on this system, in each
// way of using it, with no download service, window or card writer around it. Built only
// in the Windows build; bench/winhttp_floor runs it under Wine against nginx on loopback.
//
//   winhttp_floor [--runs R] [--connections 1,2,4,6] [--modes MODE,...]
//                 [--buffers 8,64,1024] [--write FOLDER] URL...
//
// Each URL is fetched once per measurement, by C threads at once (one connection each,
// each taking the next URL not yet taken); the bytes are read into a buffer of the given
// size (KiB) and dropped, or, with --write, written to FOLDER\fetched-NN.dat with WriteFile
// and flushed with FlushFileBuffers before the file counts as fetched. One warm-up
// measurement is made and not kept; then every round measures every mode, buffer and C in
// turn, so that a change in the machine's load falls on all figures alike. Each figure is the median of
// R rounds (default 5), in ms and MB/s. "bytes per read" is what one read call returned on
// average.
//
// Modes:
//   sync-query     synchronous session; WinHttpQueryDataAvailable, then a read of what it
//                  reported (at most the buffer)
//   sync-read      synchronous session; WinHttpReadData of the whole buffer straight away
//   async-query    asynchronous session with a status callback; the thread starts each
//                  operation and waits for its completion: query, then read what it reported
//   async-read     the same, reading the whole buffer straight away
//   async-mixed    the same, reading what the query reported and then the whole buffer,
//                  in turn (the download service's pattern)
//   async-chained  asynchronous, the next read of the whole buffer started inside the
//                  callback that reports the last one: no hand-off to the waiting thread
//                  until the body is in
//   sync-readbuf   sync-read with WINHTTP_OPTION_READ_BUFFER_SIZE set to the buffer's size
//   async-nonblock async-read with WINHTTP_OPTION_ASSURED_NON_BLOCKING_CALLBACKS set
//                  (a mode whose option the system refuses is left out, and the output
//                  says so)
//   winsock        no WinHTTP: HTTP/1.1 over a plain socket kept open, recv of the whole
//                  buffer; what the system's sockets allow at all
// Exit status: 0 when every file came whole, 1 on a failure (said on stderr), 2 on a bad
// argument.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// No wait of the program is longer than this, so that a stuck server ends the run.
constexpr DWORD kTimeoutMs = 20000;
constexpr auto kTimeout = std::chrono::milliseconds(kTimeoutMs);

struct Url {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;
};

struct Config {
  std::vector<Url> urls;
  std::wstring writeFolder;  // empty: the bytes are dropped
};

// What every thread of one measurement adds up, and the first failure any of them met.
struct Tally {
  std::atomic<std::int64_t> bytes{0};
  std::atomic<std::int64_t> reads{0};
  std::atomic<int> next{0};  // the next URL not yet taken
  std::mutex mutex;
  std::string failure;

  void Fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    if (failure.empty()) failure = what;
  }
  bool Failed() {
    std::lock_guard<std::mutex> lock(mutex);
    return !failure.empty();
  }
};

std::string Describe(const char* call, DWORD error) { return std::string(call) + " failed: " + std::to_string(error); }

// Where one fetched body goes: nowhere, or a file flushed to its device when complete.
class Sink {
 public:
  Sink(const Config& config, int index) {
    if (config.writeFolder.empty()) return;
    wchar_t name[32];
    std::swprintf(name, 32, L"\\fetched-%02d.dat", index + 1);
    file_ = CreateFileW((config.writeFolder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) error_ = Describe("CreateFileW", GetLastError());
  }
  ~Sink() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  bool Write(const char* data, DWORD size) {
    if (file_ == INVALID_HANDLE_VALUE || !error_.empty()) return error_.empty();
    DWORD written = 0;
    if (!WriteFile(file_, data, size, &written, nullptr) || written != size) {
      error_ = Describe("WriteFile", GetLastError());
      return false;
    }
    return true;
  }
  bool Finish() {
    if (file_ == INVALID_HANDLE_VALUE || !error_.empty()) return error_.empty();
    if (!FlushFileBuffers(file_)) error_ = Describe("FlushFileBuffers", GetLastError());
    return error_.empty();
  }
  const std::string& error() const { return error_; }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::string error_;
};

struct HandleCloser {
  void operator()(HINTERNET handle) const {
    if (handle != nullptr) WinHttpCloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

enum class Waiting { Sync, Async };
enum class Reading { QueryThenRead, WholeBuffer, Mixed, Chained };

struct Mode {
  const char* name;
  Waiting waiting;
  Reading reading;
  bool readBufferOption = false;
  bool nonBlockingCallbacks = false;
  bool winsock = false;
};

const Mode kModes[] = {
    {"sync-query", Waiting::Sync, Reading::QueryThenRead},
    {"sync-read", Waiting::Sync, Reading::WholeBuffer},
    {"async-query", Waiting::Async, Reading::QueryThenRead},
    {"async-read", Waiting::Async, Reading::WholeBuffer},
    {"async-mixed", Waiting::Async, Reading::Mixed},
    {"async-chained", Waiting::Async, Reading::Chained},
    {"sync-readbuf", Waiting::Sync, Reading::WholeBuffer, true},
    {"async-nonblock", Waiting::Async, Reading::WholeBuffer, false, true},
    {"winsock", Waiting::Sync, Reading::WholeBuffer, false, false, true},
};

// One asynchronous request's state, shared with the status callback. It belongs to the
// request handle: the callback deletes it when the system reports the handle closing, the
// last notification, so that nothing the system still does can reach freed memory.
struct Pending {
  std::mutex mutex;
  std::condition_variable changed;
  bool completed = false;
  DWORD completion = 0;
  DWORD value = 0;
  DWORD error = 0;
  // For chained reading, touched only by the chain of callbacks that the last read starts
  // and by the thread before it starts the first one.
  HINTERNET request = nullptr;
  char* buffer = nullptr;
  DWORD bufferSize = 0;
  std::int64_t left = 0;
  std::int64_t reads = 0;
  Sink* sink = nullptr;
  bool chained = false;
};

void Complete(Pending* pending, DWORD status, DWORD value, DWORD error) {
  std::lock_guard<std::mutex> lock(pending->mutex);
  pending->completed = true;
  pending->completion = status;
  pending->value = value;
  pending->error = error;
  pending->changed.notify_all();
}

DWORD Want(std::int64_t left, DWORD most) {
  return left >= 0 && left < std::int64_t{most} ? static_cast<DWORD>(left) : most;
}

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (context == 0) return;
  auto* pending = reinterpret_cast<Pending*>(context);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      delete pending;
      return;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      Complete(pending, status, 0, 0);
      return;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      Complete(pending, status, info != nullptr ? *static_cast<DWORD*>(info) : 0, 0);
      return;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      if (pending->chained && length > 0) {
        ++pending->reads;
        pending->left -= length;
        if (!pending->sink->Write(pending->buffer, length)) {
          Complete(pending, WINHTTP_CALLBACK_STATUS_REQUEST_ERROR, 0, ERROR_WRITE_FAULT);
          return;
        }
        if (pending->left > 0) {
          // The next read; its completion may come inside this call, one level deeper.
          if (!WinHttpReadData(pending->request, pending->buffer, Want(pending->left, pending->bufferSize), nullptr)) {
            Complete(pending, WINHTTP_CALLBACK_STATUS_REQUEST_ERROR, 0, GetLastError());
          }
          return;
        }
      }
      Complete(pending, status, length, 0);
      return;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      Complete(pending, status, 0,
               info != nullptr ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_WINHTTP_INTERNAL_ERROR);
      return;
    default:
      return;
  }
}

// One request on a connection handle, in either session's kind. Operations that complete
// through the callback are waited for here, on the thread that started them.
class Request {
 public:
  Request(HINTERNET connection, const Url& url, const Mode& mode, Tally* tally)
      : mode_(mode), tally_(tally) {
    handle_.reset(WinHttpOpenRequest(connection, L"GET", url.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    if (!handle_) failure_ = Describe("WinHttpOpenRequest", GetLastError());
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // Fetches the body into `sink` through `buffer`. False on a failure (failure() says which).
  bool Fetch(std::vector<char>* buffer, Sink* sink) {
    if (!handle_) return false;
    if (mode_.readBufferOption) {
      DWORD size = static_cast<DWORD>(buffer->size());
      if (!WinHttpSetOption(handle_.get(), WINHTTP_OPTION_READ_BUFFER_SIZE, &size, sizeof size)) {
        return Fail("WinHttpSetOption(READ_BUFFER_SIZE)", GetLastError());
      }
    }
    if (mode_.waiting == Waiting::Async) {
      pending_ = new Pending;
      pending_->request = handle_.get();
      pending_->buffer = buffer->data();
      pending_->bufferSize = static_cast<DWORD>(buffer->size());
      pending_->sink = sink;
    }
    const DWORD_PTR context = reinterpret_cast<DWORD_PTR>(pending_);
    if (!WinHttpSendRequest(handle_.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, context)) {
      const DWORD error = GetLastError();
      delete pending_;  // the handle never took it
      pending_ = nullptr;
      return Fail("WinHttpSendRequest", error);
    }
    if (!Await(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE)) return false;
    if (!WinHttpReceiveResponse(handle_.get(), nullptr)) return Fail("WinHttpReceiveResponse", GetLastError());
    if (!Await(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE)) return false;
    DWORD code = 0;
    DWORD size = sizeof code;
    if (!WinHttpQueryHeaders(handle_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX) ||
        code != 200) {
      failure_ = "status " + std::to_string(code);
      return false;
    }
    wchar_t lengthText[32] = {};
    DWORD lengthBytes = sizeof lengthText;
    std::int64_t left = -1;
    if (WinHttpQueryHeaders(handle_.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, lengthText,
                            &lengthBytes, WINHTTP_NO_HEADER_INDEX)) {
      left = std::wcstoll(lengthText, nullptr, 10);
    }
    if (mode_.reading == Reading::Chained) return ReadChained(left, buffer, sink);

    const DWORD most = static_cast<DWORD>(buffer->size());
    bool queryNext = mode_.reading != Reading::WholeBuffer;
    // Bounded by the body: each pass reads at least one byte or ends.
    while (left != 0) {
      DWORD want = Want(left, most);
      if (queryNext) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(handle_.get(), Sync() ? &available : nullptr)) {
          return Fail("WinHttpQueryDataAvailable", GetLastError());
        }
        if (!Await(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE)) return false;
        if (!Sync()) available = value_;
        if (available == 0) break;
        want = std::min(want, available);
      }
      DWORD read = 0;
      if (!WinHttpReadData(handle_.get(), buffer->data(), want, Sync() ? &read : nullptr)) {
        return Fail("WinHttpReadData", GetLastError());
      }
      if (!Await(WINHTTP_CALLBACK_STATUS_READ_COMPLETE)) return false;
      if (!Sync()) read = value_;
      if (read == 0) break;
      tally_->reads += 1;
      tally_->bytes += read;
      if (left > 0) left -= read;
      if (!sink->Write(buffer->data(), read)) return Fail(sink->error());
      if (mode_.reading == Reading::Mixed) queryNext = !queryNext;
    }
    if (left > 0) {
      failure_ = "short body";
      return false;
    }
    return sink->Finish() || Fail(sink->error());
  }
  const std::string& failure() const { return failure_; }

 private:
  bool Sync() const { return mode_.waiting == Waiting::Sync; }
  bool Fail(const char* call, DWORD error) {
    failure_ = Describe(call, error);
    return false;
  }
  bool Fail(const std::string& what) {
    failure_ = what;
    return false;
  }

  // Waits for the asynchronous operation just started; nothing to wait for in a
  // synchronous session, where the call itself did the work.
  bool Await(DWORD expected) {
    if (Sync()) return true;
    std::unique_lock<std::mutex> lock(pending_->mutex);
    if (!pending_->changed.wait_for(lock, kTimeout, [this] { return pending_->completed; })) {
      failure_ = "no completion within the time limit";
      return false;
    }
    pending_->completed = false;
    if (pending_->completion == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
      failure_ = Describe("an asynchronous operation", pending_->error);
      return false;
    }
    if (pending_->completion != expected) {
      failure_ = "unexpected completion " + std::to_string(pending_->completion);
      return false;
    }
    value_ = pending_->value;
    return true;
  }

  bool ReadChained(std::int64_t left, std::vector<char>* buffer, Sink* sink) {
    if (left <= 0) {
      failure_ = "chained reading needs a length";
      return false;
    }
    const std::int64_t length = left;
    pending_->left = left;
    pending_->chained = true;
    if (!WinHttpReadData(handle_.get(), buffer->data(), Want(left, pending_->bufferSize), nullptr)) {
      return Fail("WinHttpReadData", GetLastError());
    }
    // The chain ends with the last read of the body, or its failure.
    if (!Await(WINHTTP_CALLBACK_STATUS_READ_COMPLETE)) return false;
    if (pending_->left != 0) {
      failure_ = "short body";
      return false;
    }
    tally_->reads += pending_->reads;
    tally_->bytes += length;
    return sink->Finish() || Fail(sink->error());
  }

  const Mode& mode_;
  Tally* tally_;
  Pending* pending_ = nullptr;  // owned by the request handle once sent
  Handle handle_;
  DWORD value_ = 0;
  std::string failure_;
};

// One thread's share of a measurement over WinHTTP: a connection handle of its own and the
// URLs it takes in turn.
void FetchOverWinHttp(HINTERNET session, const Config& config, const Mode& mode, size_t bufferBytes, Tally* tally) {
  std::vector<char> buffer(bufferBytes);
  Handle connection;
  for (int index = tally->next++; index < static_cast<int>(config.urls.size()) && !tally->Failed();
       index = tally->next++) {
    const Url& url = config.urls[static_cast<size_t>(index)];
    if (!connection) {
      connection.reset(WinHttpConnect(session, url.host.c_str(), url.port, 0));
      if (!connection) return tally->Fail(Describe("WinHttpConnect", GetLastError()));
    }
    Sink sink(config, index);
    if (!sink.error().empty()) return tally->Fail(sink.error());
    Request request(connection.get(), url, mode, tally);
    if (!request.Fetch(&buffer, &sink)) return tally->Fail(request.failure());
  }
}

// Plain sockets, for comparison: HTTP/1.1 on one connection per thread, kept open.
class SocketClient {
 public:
  ~SocketClient() { Close(); }
  bool Fetch(const Url& url, std::vector<char>* buffer, Sink* sink, Tally* tally) {
    if (socket_ == INVALID_SOCKET && !Connect(url)) return false;
    std::string request = "GET " + std::string(url.path.begin(), url.path.end()) + " HTTP/1.1\r\nHost: " +
                          std::string(url.host.begin(), url.host.end()) + ":" + std::to_string(url.port) +
                          "\r\n\r\n";
    if (send(socket_, request.data(), static_cast<int>(request.size()), 0) != static_cast<int>(request.size())) {
      return Fail("send", WSAGetLastError());
    }
    // The head, read in whole buffers; what follows it is the body's start. The bound keeps
    // a head that never ends from filling the buffer.
    std::string head;
    size_t end = std::string::npos;
    std::int64_t had = 0;
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
      if (head.size() > 64 * 1024) return Fail("a head too large");
      const int got = recv(socket_, buffer->data(), static_cast<int>(buffer->size()), 0);
      if (got <= 0) return Fail("recv", WSAGetLastError());
      tally->reads += 1;
      head.append(buffer->data(), static_cast<size_t>(got));
    }
    if (head.compare(0, 12, "HTTP/1.1 200") != 0) return Fail("a reply other than 200");
    std::int64_t length = -1;
    for (size_t at = head.find("\r\n"); at < end; at = head.find("\r\n", at + 2)) {
      if (_strnicmp(head.c_str() + at + 2, "content-length:", 15) == 0) length = std::atoll(head.c_str() + at + 17);
    }
    if (length < 0) return Fail("no length");
    had = static_cast<std::int64_t>(head.size() - end - 4);
    if (had > length) return Fail("bytes past the body");
    if (had > 0 && !sink->Write(head.data() + end + 4, static_cast<DWORD>(had))) return Fail(sink->error());
    std::int64_t left = length - had;
    while (left > 0) {
      const int got = recv(socket_, buffer->data(), static_cast<int>(Want(left, static_cast<DWORD>(buffer->size()))), 0);
      if (got <= 0) return Fail("recv", WSAGetLastError());
      tally->reads += 1;
      left -= got;
      if (!sink->Write(buffer->data(), static_cast<DWORD>(got))) return Fail(sink->error());
    }
    tally->bytes += length;
    return sink->Finish() || Fail(sink->error());
  }
  const std::string& failure() const { return failure_; }

 private:
  bool Connect(const Url& url) {
    addrinfoW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfoW* found = nullptr;
    if (GetAddrInfoW(url.host.c_str(), std::to_wstring(url.port).c_str(), &hints, &found) != 0) {
      return Fail("GetAddrInfoW", WSAGetLastError());
    }
    socket_ = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    const bool connected = socket_ != INVALID_SOCKET && connect(socket_, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0;
    const int error = WSAGetLastError();
    FreeAddrInfoW(found);
    if (!connected) return Fail("connect", error);
    DWORD timeout = kTimeoutMs;
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    return true;
  }
  void Close() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
  bool Fail(const char* call, int error) {
    failure_ = Describe(call, static_cast<DWORD>(error));
    return false;
  }
  bool Fail(const std::string& what) {
    failure_ = what;
    return false;
  }

  SOCKET socket_ = INVALID_SOCKET;
  std::string failure_;
};

void FetchOverSockets(const Config& config, size_t bufferBytes, Tally* tally) {
  std::vector<char> buffer(bufferBytes);
  SocketClient client;
  for (int index = tally->next++; index < static_cast<int>(config.urls.size()) && !tally->Failed();
       index = tally->next++) {
    Sink sink(config, index);
    if (!sink.error().empty()) return tally->Fail(sink.error());
    if (!client.Fetch(config.urls[static_cast<size_t>(index)], &buffer, &sink, tally)) {
      return tally->Fail(client.failure());
    }
  }
}

// 0 when the system takes the options that `mode` sets, else the error of the one it
// refuses. Asked on handles of their own, before anything is measured.
DWORD OptionRefusal(const Mode& mode) {
  if (!mode.readBufferOption && !mode.nonBlockingCallbacks) return 0;
  Handle session(WinHttpOpen(L"winhttp_floor", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, mode.waiting == Waiting::Async ? WINHTTP_FLAG_ASYNC : 0));
  if (!session) return GetLastError();
  if (mode.nonBlockingCallbacks) {
    BOOL on = TRUE;
    if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_ASSURED_NON_BLOCKING_CALLBACKS, &on, sizeof on)) {
      return GetLastError();
    }
  }
  if (mode.readBufferOption) {
    Handle connection(WinHttpConnect(session.get(), L"127.0.0.1", 80, 0));
    if (!connection) return GetLastError();
    Handle request(WinHttpOpenRequest(connection.get(), L"GET", L"/", nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    if (!request) return GetLastError();
    DWORD size = 1024 * 1024;
    if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_READ_BUFFER_SIZE, &size, sizeof size)) return GetLastError();
  }
  return 0;
}

struct Sample {
  double seconds = 0;
  std::int64_t bytes = 0;
  std::int64_t reads = 0;
};

// One measurement: every URL fetched once by `connections` threads. False on a failure,
// which goes to stderr.
bool Measure(const Config& config, const Mode& mode, size_t bufferBytes, int connections, Sample* sample) {
  Tally tally;
  Handle session;
  const auto start = Clock::now();
  if (!mode.winsock) {
    session.reset(WinHttpOpen(L"winhttp_floor", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, mode.waiting == Waiting::Async ? WINHTTP_FLAG_ASYNC : 0));
    if (!session) {
      std::fprintf(stderr, "winhttp_floor: WinHttpOpen failed: %lu\n", GetLastError());
      return false;
    }
    // Every connection at once, whatever the system's default per server.
    DWORD most = static_cast<DWORD>(connections);
    (void)WinHttpSetOption(session.get(), WINHTTP_OPTION_MAX_CONNS_PER_SERVER, &most, sizeof most);
    WinHttpSetTimeouts(session.get(), kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs);
    if (mode.waiting == Waiting::Async) {
      if (WinHttpSetStatusCallback(session.get(), &OnStatus, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0) ==
          WINHTTP_INVALID_STATUS_CALLBACK) {
        std::fprintf(stderr, "winhttp_floor: WinHttpSetStatusCallback failed: %lu\n", GetLastError());
        return false;
      }
      if (mode.nonBlockingCallbacks) {
        BOOL on = TRUE;
        if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_ASSURED_NON_BLOCKING_CALLBACKS, &on, sizeof on)) {
          std::fprintf(stderr, "winhttp_floor: ASSURED_NON_BLOCKING_CALLBACKS refused: %lu\n", GetLastError());
          return false;
        }
      }
    }
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) {
    if (mode.winsock) {
      threads.emplace_back(FetchOverSockets, std::cref(config), bufferBytes, &tally);
    } else {
      threads.emplace_back(FetchOverWinHttp, session.get(), std::cref(config), std::cref(mode), bufferBytes, &tally);
    }
  }
  for (std::thread& thread : threads) thread.join();
  sample->seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sample->bytes = tally.bytes;
  sample->reads = tally.reads;
  if (!tally.failure.empty()) {
    std::fprintf(stderr, "winhttp_floor: %s, %zu KiB, %d connections: %s\n", mode.name, bufferBytes / 1024,
                 connections, tally.failure.c_str());
    return false;
  }
  return true;
}

bool ParseUrl(const char* text, Url* url) {
  const std::string narrow = text;
  const std::wstring wide(narrow.begin(), narrow.end());
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) ||
      parts.nScheme != INTERNET_SCHEME_HTTP || parts.lpszHostName == nullptr || parts.lpszUrlPath == nullptr) {
    return false;
  }
  url->host.assign(parts.lpszHostName, parts.dwHostNameLength);
  url->port = parts.nPort;
  url->path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  return true;
}

bool ParseList(const char* text, std::vector<int>* values) {
  values->clear();
  for (const char* at = text; *at != '\0';) {
    char* end = nullptr;
    const long value = std::strtol(at, &end, 10);
    if (end == at || value < 1 || value > 64 * 1024) return false;
    values->push_back(static_cast<int>(value));
    at = *end == ',' ? end + 1 : end;
    if (*end != ',' && *end != '\0') return false;
  }
  return !values->empty();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int Usage() {
  std::fputs(
      "usage: winhttp_floor [--runs R] [--connections 1,2,4,6] [--modes MODE,...] [--buffers 8,64,1024]\n"
      "                     [--write FOLDER] URL...\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Config config;
  int runs = 5;
  std::vector<int> connections = {1, 2, 4, 6};
  std::vector<int> buffersKiB = {8, 64, 1024};
  std::vector<const Mode*> modes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--runs" && hasValue) {
      runs = std::atoi(argv[++i]);
      if (runs < 1 || runs > 1000) return Usage();
    } else if (arg == "--connections" && hasValue) {
      if (!ParseList(argv[++i], &connections)) return Usage();
    } else if (arg == "--buffers" && hasValue) {
      if (!ParseList(argv[++i], &buffersKiB)) return Usage();
    } else if (arg == "--modes" && hasValue) {
      const std::string list = argv[++i];
      for (size_t at = 0; at <= list.size();) {
        const size_t end = std::min(list.find(',', at), list.size());
        const std::string name = list.substr(at, end - at);
        const Mode* found = nullptr;
        for (const Mode& mode : kModes) {
          if (name == mode.name) found = &mode;
        }
        if (found == nullptr) {
          std::fprintf(stderr, "winhttp_floor: no mode '%s'\n", name.c_str());
          return Usage();
        }
        modes.push_back(found);
        at = end + 1;
      }
    } else if (arg == "--write" && hasValue) {
      const std::string folder = argv[++i];
      config.writeFolder.assign(folder.begin(), folder.end());
    } else if (arg.rfind("--", 0) == 0) {
      return Usage();
    } else {
      Url url;
      if (!ParseUrl(argv[i], &url)) {
        std::fprintf(stderr, "winhttp_floor: '%s' is not an http URL\n", argv[i]);
        return 2;
      }
      config.urls.push_back(url);
    }
  }
  if (config.urls.empty()) return Usage();
  if (modes.empty()) {
    for (const Mode& mode : kModes) modes.push_back(&mode);
  }
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    std::fputs("winhttp_floor: WSAStartup failed\n", stderr);
    return 1;
  }

  struct Key {
    const Mode* mode;
    int bufferKiB;
    int connections;
    bool operator<(const Key& other) const {
      return std::tie(mode, bufferKiB, connections) < std::tie(other.mode, other.bufferKiB, other.connections);
    }
  };
  // An option that the system refuses leaves its mode the same as the one without it:
  // such a mode is left out and said so.
  std::vector<std::string> notes;
  std::vector<const Mode*> accepted;
  for (const Mode* mode : modes) {
    const DWORD refusal = OptionRefusal(*mode);
    if (refusal == 0) {
      accepted.push_back(mode);
    } else {
      notes.push_back(std::string(mode->name) + " left out: the system refuses its option (error " +
                      std::to_string(refusal) + ")");
    }
  }
  modes = accepted;
  if (modes.empty()) {
    for (const std::string& note : notes) std::fprintf(stderr, "winhttp_floor: %s\n", note.c_str());
    return 1;
  }
  std::map<Key, std::vector<Sample>> samples;
  const auto started = Clock::now();
  // One measurement, not kept, first: the server's files in its cache, the system's
  // libraries loaded.
  Sample warm;
  if (!Measure(config, *modes.front(), static_cast<size_t>(buffersKiB.back()) * 1024, connections.back(), &warm)) {
    return 1;
  }
  for (int round = 1; round <= runs; ++round) {
    for (const Mode* mode : modes) {
      for (int kib : buffersKiB) {
        for (int c : connections) {
          Sample sample;
          if (!Measure(config, *mode, static_cast<size_t>(kib) * 1024, c, &sample)) return 1;
          samples[{mode, kib, c}].push_back(sample);
          std::fprintf(stderr, "winhttp_floor: round %d, %s, %d KiB, C = %d: %.0f ms\n", round, mode->name, kib, c,
                       sample.seconds * 1000);
        }
      }
    }
    std::fprintf(stderr, "winhttp_floor: round %d of %d done, %.0f s\n", round, runs,
                 std::chrono::duration<double>(Clock::now() - started).count());
  }

  std::int64_t total = samples.begin()->second.front().bytes;
  std::printf("%zu files, %.1f MB in all, median of %d runs%s\n\n", config.urls.size(), total / 1e6, runs,
              config.writeFolder.empty() ? ", bytes dropped" : ", written and flushed");
  for (const std::string& note : notes) std::printf("- %s\n", note.c_str());
  if (!notes.empty()) std::printf("\n");
  std::printf("| mode | buffer |");
  for (int c : connections) std::printf(" C = %d |", c);
  std::printf(" bytes per read (C = %d) |\n|---|---:|", connections.front());
  for (size_t i = 0; i < connections.size(); ++i) std::printf("---:|");
  std::printf("---:|\n");
  for (const Mode* mode : modes) {
    for (int kib : buffersKiB) {
      std::printf("| %s | %d KiB |", mode->name, kib);
      double bytesPerRead = 0;
      for (int c : connections) {
        const std::vector<Sample>& list = samples[{mode, kib, c}];
        std::vector<double> seconds;
        for (const Sample& s : list) seconds.push_back(s.seconds);
        const double median = Median(seconds);
        std::printf(" %.0f ms, %.0f MB/s |", median * 1000, total / median / 1e6);
        if (c == connections.front()) bytesPerRead = static_cast<double>(list.front().bytes) / list.front().reads;
      }
      std::printf(" %.0f |\n", bytesPerRead);
    }
  }
  WSACleanup();
  return 0;
}
