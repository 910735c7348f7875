// Where a reply's body ends, on both systems: a whole chunked body is the file (and only
// where the transport can tell that its framing ended, see url_download_chunks_test.cpp
// for the framings that did not), an interim reply before the final one is no reply of its
// own, and bytes that a server sends past a body on a kept-alive connection are no part of
// the next reply.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/net/url_download.h"
#include "tests/platform/url_download_test.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace url_download_test;
using AfterReply = RawHttpServer::AfterReply;

// Waits (at most `limit`) until `done` holds.
template <typename Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

#ifdef _WIN32
// WinHTTP decodes chunks itself; the transport takes a chunked body only where the system
// confirms that its framing ended (Windows 10 1903 and later keep the trailer section for
// a query once the body is read). Wine cannot say, and the body is refused there.
constexpr bool kChunkedBodyMayBeRefused = true;
// Wine's WinHTTP cannot go past an interim reply: it fails a 100 Continue that came with
// the reply, hands a 103 over as the reply and then refuses to read the one after it.
// Windows' own WinHTTP passes over a 100 Continue itself.
constexpr HRESULT kAfterInterimReply = INET_E_DOWNLOAD_FAILURE;
#else
constexpr bool kChunkedBodyMayBeRefused = false;
constexpr HRESULT kAfterInterimReply = S_OK;
#endif

TEST_F(DownloadReplyTest, WholeChunkedBodyIsTakenWhereItsEndIsConfirmed) {
  // Trailers come after the body and cannot change what it was.
  const ReplyCase row = {"trailers after the chunks",
                         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n0123\r\n6\r\n456789\r\n0\r\n"
                         "Content-Length: 99x\r\nContent-Encoding: gzip\r\n\r\n",
                         AfterReply::KeepOpen};
  ASSERT_TRUE(WriteFileBytes(card.Join("target.bin"), "older"));
  const HRESULT result = FetchFrom(row);
  if (kChunkedBodyMayBeRefused && result == INET_E_DOWNLOAD_FAILURE) {
    EXPECT_EQ(Target(), "older");
  } else {
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(Target(), "0123456789");
  }
  EXPECT_EQ(FolderEntries(card.path()), std::set<std::string>{"target.bin"});
}

TEST_F(DownloadReplyTest, InterimReplyBeforeTheFinalOneIsPassedOver) {
  const std::string final = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789";
  const std::vector<ReplyCase> rows = {
      {"100 Continue", "HTTP/1.1 100 Continue\r\n\r\n" + final, AfterReply::KeepOpen},
      {"103 Early Hints", "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n" + final,
       AfterReply::KeepOpen},
      {"100 Continue, then 103 Early Hints",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n" + final,
       AfterReply::KeepOpen},
  };
  for (const ReplyCase& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(WriteFileBytes(card.Join("target.bin"), "older"));
    EXPECT_EQ(FetchFrom(row), kAfterInterimReply);
    EXPECT_EQ(Target(), kAfterInterimReply == S_OK ? "0123456789" : "older");
    EXPECT_EQ(FolderEntries(card.path()), std::set<std::string>{"target.bin"});
  }
}

// The connection of a whole reply stays open, and the server sends more on it: what it
// sends would be read as the start of the next reply on that connection.
TEST_F(DownloadReplyTest, BytesPastABodyDoNotSpoilTheNextFile) {
  using Trickle = RawHttpServer::Trickle;
  const std::string body = "0123456789";
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n" + body;
  const std::string longBody(300000, 'A');
  const std::string longReply = "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n" + longBody;
  struct Row {
    const char* name;
    std::string reply;
    Trickle after;  // nothing when its piece is empty: the connection serves each request
    std::string body;
  };
  const std::vector<Row> rows = {
      {"more than its length, sent with it", reply + "EXTRA BYTES", {}, body},
#ifndef _WIN32
      // A whole reply waits on the connection before the next request: it must not be taken
      // as that request's answer. Linux only for now: WinHTTP reads no byte past a body's
      // length and gives the connection back to its pool with the body's last byte, so the
      // reply sent ahead waits in the system's socket and is read as the next answer; no
      // call of the system tells of it, neither before nor after (under Wine; Windows itself
      // not yet tried).
      {"a whole reply sent ahead, after a long body", longReply + "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\njunk",
       {}, longBody},
#endif
      // The server answers no further request on the connection, and closes it at last.
      // The next request goes out once the bytes are on their way, so that they are there
      // before its reply would be.
      {"bytes sent after it", reply, {"EXTRA", std::chrono::milliseconds(20), std::chrono::milliseconds(3000)}, body},
  };
  std::set<std::string> written;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<RawHttpServer> server;
    if (row.after.piece.empty()) {
      server.emplace(row.reply, AfterReply::KeepOpen);
    } else {
      server.emplace(row.reply, row.after);
    }
    ASSERT_TRUE(server->ok());
    const std::string prefix = std::to_string(written.size() / 3);
    for (const std::string& name : {prefix + "first.bin", prefix + "second.bin", prefix + "third.bin"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(URLDownloadToFileW(nullptr, FromUtf8(server->Url("/upload/" + name)),
                                   FromUtf8(card.path()) + u"\\" + FromUtf8(name), 0, nullptr),
                S_OK);
      std::string bytes;
      EXPECT_TRUE(ReadFileBytes(card.Join(name), &bytes));
      EXPECT_EQ(bytes.size(), row.body.size());
      EXPECT_TRUE(bytes == row.body) << bytes.substr(0, 40);
      written.insert(name);
      const int trickled = server->TrickledCount();
      if (!row.after.piece.empty()) {
        EXPECT_TRUE(WaitFor([&] { return server->TrickledCount() > trickled; }, std::chrono::seconds(2)));
      }
    }
    EXPECT_EQ(FolderEntries(card.path()), written);
    EXPECT_EQ(server->RequestCount(), 3);
  }
}

}  // namespace
