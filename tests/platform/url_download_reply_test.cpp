// The replies the download service takes a file from: only a whole, plain 200 (or 203)
// reply. The replies come byte for byte from a raw loopback server, since a real HTTP
// server library will not send most of them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/platform/url_download_test.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace url_download_test;
using AfterReply = RawHttpServer::AfterReply;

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
      // A head with white space before a field's colon, or with a line folded onto the one
      // before, is malformed, and HTTP libraries read such lines each their own way (as
      // the field named without the space, as a field of another name, as the end of the
      // head): its length, coding and framing are in doubt, whichever field it is.
      {"coding named with a space before the colon",
       "HTTP/1.1 200 OK\r\nContent-Encoding : gzip\r\nContent-Length: 4\r\n\r\n\x1f\x8b\x08\x08",
       AfterReply::KeepOpen},
      {"coding named with a tab before the colon",
       "HTTP/1.1 200 OK\r\nContent-Length: 4\r\ncontent-encoding\t: gzip\r\n\r\n\x1f\x8b\x08\x08",
       AfterReply::KeepOpen},
      {"coding folded onto the next line",
       "HTTP/1.1 200 OK\r\nContent-Encoding:\r\n gzip\r\nContent-Length: 4\r\n\r\n\x1f\x8b\x08\x08",
       AfterReply::KeepOpen},
      {"coding list folded with a tab",
       "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Encoding: identity,\r\n\tgzip\r\n\r\n\x1f\x8b\x08\x08",
       AfterReply::KeepOpen},
      // Some libcurl releases corrupt their heap on this line when the handle served an
      // earlier download; the rows before this one are such downloads.
      {"line with a leading space right after the status line",
       "HTTP/1.1 200 OK\r\n Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\n\x1f\x8b\x08\x08",
       AfterReply::KeepOpen},
      {"length named with a space before the colon, body to the connection's end",
       "HTTP/1.1 200 OK\r\nContent-Length : 4\r\n\r\n0123456789", AfterReply::Close},
      {"length folded onto the next line, body to the connection's end",
       "HTTP/1.1 200 OK\r\nContent-Length:\r\n 4\r\n\r\n0123456789", AfterReply::Close},
      {"length continued on the next line", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n 0\r\n\r\n0123",
       AfterReply::KeepOpen},
      {"transfer coding named with a space before the colon",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding : chunked\r\n\r\n4\r\n0123\r\n0\r\n\r\n", AfterReply::Close},
      {"some other field named with a space before the colon",
       "HTTP/1.1 200 OK\r\nContent-Type : application/octet-stream\r\nContent-Length: 4\r\n\r\n0123",
       AfterReply::KeepOpen},
      {"some other field folded",
       "HTTP/1.1 200 OK\r\nContent-Type: application/\r\n octet-stream\r\nContent-Length: 4\r\n\r\n0123",
       AfterReply::KeepOpen},
      // A chunked body cut short: url_download_chunks_test.cpp, in the Linux build only.
  };
  for (const ReplyCase& row : rows) ExpectRefused(row);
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
      {"white space around a length", "HTTP/1.1 200 OK\r\nContent-Length: \t10 \t\r\n\r\n0123456789",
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
