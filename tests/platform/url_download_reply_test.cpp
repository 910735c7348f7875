// The replies the download service takes a file from: only a whole, plain 200 (or 203)
// reply. The replies come byte for byte from a raw loopback server, since a real HTTP
// server library will not send most of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "platform/url_download.h"
#include "tests/support/raw_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using AfterReply = RawHttpServer::AfterReply;

constexpr long kDefaultConnectMs = 15000;
constexpr long kDefaultStallMs = 30000;

struct ReplyCase {
  const char* name;
  std::string reply;
  AfterReply after;
};

class DownloadReplyTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(card.ok());
    // A reply wrongly waited on ends at the stall limit rather than after half a minute.
    SetDownloadTimeouts(kDefaultConnectMs, 5000);
  }
  void TearDown() override { SetDownloadTimeouts(kDefaultConnectMs, kDefaultStallMs); }

  // Downloads "target.bin" from a server that answers with `row`'s reply.
  HRESULT FetchFrom(const ReplyCase& row) {
    RawHttpServer server(row.reply, row.after);
    if (!server.ok()) {
      ADD_FAILURE() << "the raw server did not start";
      return E_FAIL;
    }
    const HRESULT result = URLDownloadToFileW(nullptr, FromUtf8(server.Url("/upload/target.bin")),
                                              FromUtf8(card.path()) + u"\\target.bin", 0, nullptr);
    EXPECT_EQ(server.RequestCount(), 1);
    return result;
  }

  std::string Target() const {
    std::string bytes;
    return ReadFileBytes(card.Join("target.bin"), &bytes) ? bytes : "<missing>";
  }

  ScopedTempDir card;
};

TEST_F(DownloadReplyTest, ReplyThatIsNotAWholePlainFileLeavesTheOlderFileAlone) {
  const std::vector<ReplyCase> rows = {
      {"status line alone", "HTTP/1.1 200 OK\r\n", AfterReply::Close},
      {"status line alone, HTTP/1.0", "HTTP/1.0 200 OK\r\n", AfterReply::Close},
      {"headers without their blank line", "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n",
       AfterReply::Close},
      {"206 to a request without a range",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-3/901\r\nContent-Length: 4\r\n\r\nabcd",
       AfterReply::KeepOpen},
      {"204", "HTTP/1.1 204 No Content\r\n\r\n", AfterReply::KeepOpen},
      {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 4\r\n\r\n0123456789",
       AfterReply::KeepOpen},
      {"two different lengths in one field", "HTTP/1.1 200 OK\r\nContent-Length: 4, 10\r\n\r\n0123456789",
       AfterReply::KeepOpen},
      {"length too large for any file, short body",
       "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nabcd", AfterReply::Close},
      {"length followed by text", "HTTP/1.1 200 OK\r\nContent-Length: 4abc\r\n\r\nabcd", AfterReply::KeepOpen},
      {"length with a sign", "HTTP/1.1 200 OK\r\nContent-Length: +4\r\n\r\nabcd", AfterReply::KeepOpen},
      {"gzip content", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\n\x1f\x8b\x08\x08",
       AfterReply::KeepOpen},
      {"deflate content", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\ncontent-encoding: Deflate\r\n\r\nx\x9c\x4b\x4c",
       AfterReply::KeepOpen},
      // Refused once its headers are in: its body is not waited for.
      {"gzip content, the body still to come",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 1000\r\n\r\n\x1f\x8b", AfterReply::KeepOpen},
      {"chunks cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabcd", AfterReply::Close},
      {"chunked body without its last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n",
       AfterReply::Close},
  };
  const char kOlder[] = "older \0\xff content that must survive";
  const std::string older(kOlder, sizeof kOlder - 1);
  for (const ReplyCase& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(WriteFileBytes(card.Join("target.bin"), older));

    EXPECT_EQ(FetchFrom(row), INET_E_DOWNLOAD_FAILURE);
    EXPECT_EQ(Target(), older);
    EXPECT_EQ(FolderEntries(card.path()), std::set<std::string>{"target.bin"});
  }
}

TEST_F(DownloadReplyTest, OddButWholeReplyIsTakenAsTheFile) {
  const std::vector<ReplyCase> rows = {
      {"203", "HTTP/1.1 203 Non-Authoritative Information\r\nContent-Length: 10\r\n\r\n0123456789",
       AfterReply::KeepOpen},
      {"HTTP/1.0 body ended by the connection", "HTTP/1.0 200 OK\r\n\r\n0123456789", AfterReply::Close},
      {"the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 10\r\n\r\n0123456789",
       AfterReply::KeepOpen},
      {"the same length twice in one field", "HTTP/1.1 200 OK\r\nContent-Length: 10,10\r\n\r\n0123456789",
       AfterReply::KeepOpen},
      {"identity content encoding", "HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\nContent-Length: 10\r\n\r\n0123456789",
       AfterReply::KeepOpen},
      // Trailers come after the body and cannot change what it was.
      {"trailers after the chunks",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n0123\r\n6\r\n456789\r\n0\r\n"
       "Content-Length: 99x\r\nContent-Encoding: gzip\r\n\r\n",
       AfterReply::KeepOpen},
  };
  for (const ReplyCase& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(WriteFileBytes(card.Join("target.bin"), "older"));

    EXPECT_EQ(FetchFrom(row), S_OK);
    EXPECT_EQ(Target(), "0123456789");
    EXPECT_EQ(FolderEntries(card.path()), std::set<std::string>{"target.bin"});
  }
}

}  // namespace
