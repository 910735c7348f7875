// What the download service's tests share: bytes to serve, a callback that records its
// notifications, a served folder with its test server beside a card folder, and a
// fixture that fetches one canned reply from the raw server. The tests are split by
// where they run: url_download_test.cpp and url_download_reply_test.cpp everywhere, the
// POSIX-only and the libcurl-only cases in files of their own (see the build's lists).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/net/url_download.h"
#include "tests/support/raw_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace url_download_test {

using Clock = std::chrono::steady_clock;
using Failure = TestServer::Failure;

constexpr long kDefaultConnectMs = 15000;
constexpr long kDefaultStallMs = 30000;
constexpr long kDefaultHeadMs = 30000;
constexpr long kDefaultLowestBytes = 30 * 1024;
constexpr long kDefaultPaceWindowMs = 30000;

// The service's default time and pace limits, back in place.
inline void RestoreDownloadLimits() {
  SetDownloadTimeouts(kDefaultConnectMs, kDefaultStallMs);
  SetDownloadPaceLimits(kDefaultHeadMs, kDefaultLowestBytes, kDefaultPaceWindowMs);
}
constexpr size_t kMiB = 1024 * 1024;

// Bytes that differ from position to position and from seed to seed.
inline std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 23);
  }
  return bytes;
}

// Records every notification; the other methods only answer.
class RecordingCallback final : public IBindStatusCallback {
 public:
  struct Notification {
    ULONG progress;
    ULONG progressMax;
    ULONG status;
    bool hasText;
    bool afterReturn;
    std::thread::id thread;
  };

  HRESULT QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOTIMPL;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT OnStartBinding(DWORD, IBinding*) override { return S_OK; }
  HRESULT GetPriority(LONG* priority) override {
    if (priority != nullptr) *priority = 0;
    return S_OK;
  }
  HRESULT OnLowResource(DWORD) override { return S_OK; }
  HRESULT OnProgress(ULONG progress, ULONG progressMax, ULONG status, LPCWSTR text) override {
    notifications.push_back(
        {progress, progressMax, status, text != nullptr, returned.load(), std::this_thread::get_id()});
    if (progress > 0 && bytesArrived != nullptr) bytesArrived->store(true);
    if (status == BINDSTATUS_DOWNLOADINGDATA && whileDownloading) whileDownloading();
    return S_OK;
  }
  HRESULT OnStopBinding(HRESULT, LPCWSTR) override { return S_OK; }
  HRESULT GetBindInfo(DWORD*, BINDINFO*) override { return S_OK; }
  HRESULT OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
  HRESULT OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

  // Written on the downloading thread; read once the download has returned.
  std::vector<Notification> notifications;
  std::atomic<bool> returned{false};
  std::atomic<bool>* bytesArrived = nullptr;
  // Called, when set, from each notification of bytes on their way.
  std::function<void()> whileDownloading;
};

// A served folder with its server and a destination folder ("the card").
class DownloadEnvironment {
 public:
  [[nodiscard]] bool ok() const { return served.ok() && card.ok() && server.ok(); }

  // Puts `bytes` at the URL path `urlPath` (folders made as needed).
  [[nodiscard]] bool Serve(const std::string& urlPath, std::string_view bytes) {
    return WriteTreeFile(served.path(), urlPath, bytes);
  }

  // The card's file `name` as the application names it: folder, '\', name.
  CString LocalPath(const std::string& name) const { return FromUtf8(card.path()) + u"\\" + FromUtf8(name); }

  HRESULT Fetch(const CString& url, const std::string& name, IBindStatusCallback* callback = nullptr) const {
    return URLDownloadToFileW(nullptr, url, LocalPath(name), 0, callback);
  }
  HRESULT FetchPath(const std::string& urlPath, const std::string& name,
                    IBindStatusCallback* callback = nullptr) const {
    return Fetch(FromUtf8(server.Url(urlPath)), name, callback);
  }

  std::string CardFile(const std::string& name) const {
    std::string bytes;
    return ReadFileBytes(card.Join(name), &bytes) ? bytes : "<missing>";
  }

  ScopedTempDir served;
  ScopedTempDir card;
  TestServer server{served.path()};
};

class DownloadTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(env.ok()); }
  void TearDown() override {
    RestoreDownloadLimits();
    SetDownloadAbortCheck(nullptr);
  }

  DownloadEnvironment env;
};

// One canned reply of the raw server, byte for byte.
struct ReplyCase {
  const char* name;
  std::string reply;
  RawHttpServer::AfterReply after;
};

class DownloadReplyTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(card.ok());
    // A reply wrongly waited on ends at the stall limit rather than after half a minute.
    SetDownloadTimeouts(kDefaultConnectMs, 5000);
  }
  void TearDown() override { RestoreDownloadLimits(); }

  // Downloads "target.bin" from a server that answers with `row`'s reply.
  HRESULT FetchFrom(const ReplyCase& row) {
    RawHttpServer server(row.reply, row.after);
    return FetchFrom(server);
  }
  // Downloads "target.bin" from `server`, which must take one request.
  HRESULT FetchFrom(const RawHttpServer& server) {
    if (!server.ok()) {
      ADD_FAILURE() << "the raw server did not start";
      return E_FAIL;
    }
    const HRESULT result = URLDownloadToFileW(nullptr, FromUtf8(server.Url("/upload/target.bin")),
                                              FromUtf8(card.path()) + u"\\target.bin", 0, nullptr);
    EXPECT_EQ(server.RequestCount(), 1);
    return result;
  }

  // Writes the older file, fetches `row`'s reply over it and checks that it failed with
  // INET_E_DOWNLOAD_FAILURE and left the older file alone.
  void ExpectRefused(const ReplyCase& row) {
    SCOPED_TRACE(row.name);
    const char kOlder[] = "older \0\xff content that must survive";
    const std::string older(kOlder, sizeof kOlder - 1);
    ASSERT_TRUE(WriteFileBytes(card.Join("target.bin"), older));

    EXPECT_EQ(FetchFrom(row), INET_E_DOWNLOAD_FAILURE);
    EXPECT_EQ(Target(), older);
    EXPECT_EQ(FolderEntries(card.path()), std::set<std::string>{"target.bin"});
  }

  std::string Target() const {
    std::string bytes;
    return ReadFileBytes(card.Join("target.bin"), &bytes) ? bytes : "<missing>";
  }

  ScopedTempDir card;
};

}  // namespace url_download_test
