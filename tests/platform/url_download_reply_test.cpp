// The replies the download service takes a file from: only a whole, plain 200 (or 203)
// reply. The replies come byte for byte from a raw loopback server, since a real HTTP
// server library will not send most of them.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "tests/platform/url_download_test.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace url_download_test;
using AfterReply = RawHttpServer::AfterReply;

#ifdef _WIN32
// Wine's WinHTTP keeps only the start of a long head line (Windows keeps it whole, and so
// refuses one of 100 KiB as Linux does), and refuses an interim reply other than
// 100 Continue outright.
constexpr bool kLongLinesKeptWhole = false;
constexpr HRESULT kTrickledInterimReplies = INET_E_DOWNLOAD_FAILURE;
// Wine takes in a head of any size until its time runs out (Windows stops at the largest
// head it is told to take, as libcurl does).
constexpr HRESULT kEndlessHead = INET_E_CONNECTION_TIMEOUT;
#else
constexpr bool kLongLinesKeptWhole = true;
constexpr HRESULT kTrickledInterimReplies = INET_E_CONNECTION_TIMEOUT;
constexpr HRESULT kEndlessHead = INET_E_DOWNLOAD_FAILURE;
#endif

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
      // A chunked body cut short: url_download_chunks_test.cpp.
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
      // A whole chunked body: url_download_framing_test.cpp.
  };
  for (const ReplyCase& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(WriteFileBytes(card.Join("target.bin"), "older"));

    EXPECT_EQ(FetchFrom(row), S_OK);
    EXPECT_EQ(Target(), "0123456789");
    EXPECT_EQ(FolderEntries(card.path()), std::set<std::string>{"target.bin"});
  }
}

// One head line of `size` bytes, its line end included.
std::string HeadLine(size_t size) { return "X-Pad: " + std::string(size - 9, 'a') + "\r\n"; }

constexpr size_t kKiB = 1024;
const std::string kHeadStart = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n";

// A 200 head of `size` bytes in all, its status line and blank line included, in lines of
// `lineSize`, the last one shorter.
std::string HeadOfSize(size_t size, size_t lineSize) {
  std::string head = kHeadStart;
  size_t left = size - head.size() - 2;  // the blank line
  while (left > lineSize + 9) {
    head += HeadLine(lineSize);
    left -= lineSize;
  }
  return head + HeadLine(left) + "\r\n";
}

TEST_F(DownloadReplyTest, HeadBeyondItsSizeBoundsIsRefused) {
  std::vector<ReplyCase> rows = {
      {"one byte over 300 KiB", HeadOfSize(300 * kKiB + 1, kKiB) + "0123456789", AfterReply::KeepOpen},
      {"2.7 MB in lines of 8 KiB", HeadOfSize(2700 * 1000, 8 * kKiB) + "0123456789", AfterReply::Close},
  };
  if (kLongLinesKeptWhole) {
    rows.push_back({"a line of 100 KiB", kHeadStart + HeadLine(100 * kKiB) + "\r\n0123456789", AfterReply::KeepOpen});
  }
  for (const ReplyCase& row : rows) ExpectRefused(row);
}

TEST_F(DownloadReplyTest, HeadWithinItsSizeBoundsIsTaken) {
  const std::vector<ReplyCase> rows = {
      {"a line just under 100 KiB", kHeadStart + HeadLine(100 * kKiB - 1) + "\r\n0123456789",
       AfterReply::KeepOpen},
      {"300 KiB in all", HeadOfSize(300 * kKiB, kKiB) + "0123456789", AfterReply::KeepOpen},
  };
  for (const ReplyCase& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(WriteFileBytes(card.Join("target.bin"), "older"));
    EXPECT_EQ(FetchFrom(row), S_OK);
    EXPECT_EQ(Target(), "0123456789");
  }
}

// Pieces 100 ms apart (or a head as fast as it goes) never trip the stall limit (here
// 10 s, longer than the server goes on); the head's time and the body's lowest pace (here
// 600 ms, and 1 KiB in each 400 ms) end such replies long before the server would stop
// (5 s).
TEST_F(DownloadReplyTest, ReplyThatKeepsTricklingIsCutOffAtItsBound) {
  SetDownloadTimeouts(kDefaultConnectMs, 10000);
  SetDownloadPaceLimits(600, 1024, 400);
  using Trickle = RawHttpServer::Trickle;
  constexpr auto kEvery = std::chrono::milliseconds(100);
  constexpr auto kTotal = std::chrono::seconds(5);
  struct Row {
    const char* name;
    std::string reply;
    Trickle trickle;
    HRESULT expected;
  };
  const std::vector<Row> rows = {
      {"a header line at a time", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n", {"X-Pad: a\r\n", kEvery, kTotal},
       INET_E_CONNECTION_TIMEOUT},
      {"an interim reply at a time", "HTTP/1.1 102 Processing\r\n\r\n",
       {"HTTP/1.1 102 Processing\r\n\r\n", kEvery, kTotal}, kTrickledInterimReplies},
      {"a body byte at a time", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", {"a", kEvery, kTotal},
       INET_E_CONNECTION_TIMEOUT},
      {"a redirect's body a byte at a time",
       "HTTP/1.1 302 Found\r\nLocation: /other.bin\r\nContent-Length: 1000\r\n\r\n", {"a", kEvery, kTotal},
       INET_E_CONNECTION_TIMEOUT},
      {"a head that never ends", "HTTP/1.1 200 OK\r\n", {HeadLine(kKiB), std::chrono::milliseconds(0), kTotal},
       kEndlessHead},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(WriteFileBytes(card.Join("target.bin"), "older"));
    RawHttpServer server(row.reply, row.trickle);
    const auto start = Clock::now();
    EXPECT_EQ(FetchFrom(server), row.expected);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_EQ(Target(), "older");
    EXPECT_EQ(FolderEntries(card.path()), std::set<std::string>{"target.bin"});
  }
}

TEST_F(DownloadReplyTest, SlowButMovingBodyIsTaken) {
  // 512 bytes each 100 ms, 5 KiB/s, five times the lowest pace set here, for 3 s: longer
  // than the head's time and several of the pace's windows. The server shares the machine
  // with the transport: under load its pieces come late, some hundreds of milliseconds
  // apart, and a window of 1 s still holds two of them.
  SetDownloadPaceLimits(600, 1024, 1000);
  const std::string piece(512, 'b');
  RawHttpServer server("HTTP/1.0 200 OK\r\n\r\n",
                       {piece, std::chrono::milliseconds(100), std::chrono::milliseconds(3000)});
  ASSERT_TRUE(WriteFileBytes(card.Join("target.bin"), "older"));

  EXPECT_EQ(FetchFrom(server), S_OK);
  // Every piece the server sent, and nothing else.
  EXPECT_EQ(Target(), std::string(piece.size() * static_cast<size_t>(server.TrickledCount()), 'b'));
  EXPECT_GE(server.TrickledCount(), 3);
}

}  // namespace
