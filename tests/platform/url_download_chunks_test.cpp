// A chunked body is the whole file only when its framing ended properly: not when the
// connection ends before its last chunk, and not when a chunk size cannot be read (one
// too long for 64 bits would come out, read modulo 2^64, as a small one). The libcurl
// transport tells each from a whole body. WinHTTP decodes the chunks itself and, under
// Wine, hands over what it read as if it were whole: the Windows transport takes a chunked
// body only where the system confirms that its framing ended, and refuses it elsewhere.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/net/url_download.h"
#include "tests/platform/url_download_test.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace url_download_test;
using AfterReply = RawHttpServer::AfterReply;

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

TEST_F(DownloadReplyTest, ChunkedBodyCutShortLeavesTheOlderFileAlone) {
  const std::vector<ReplyCase> rows = {
      {"chunks cut short", kChunkedHead + "10\r\nabcd", AfterReply::Close},
      {"chunked body without its last chunk", kChunkedHead + "4\r\nabcd\r\n", AfterReply::Close},
      // Both sizes below read as 13 modulo 2^64, and the body then ends properly.
      {"a chunk size of 20 hex digits", kChunkedHead + "0000000000000000000D\r\n0123456789abc\r\n0\r\n\r\n",
       AfterReply::KeepOpen},
      {"a chunk size of 2^64 + 13", kChunkedHead + "1000000000000000D\r\n0123456789abc\r\n0\r\n\r\n",
       AfterReply::KeepOpen},
  };
  for (const ReplyCase& row : rows) ExpectRefused(row);
}

TEST_F(DownloadTest, ConnectionDroppedMidChunkedBodyLeavesTheOlderFileAlone) {
  ASSERT_TRUE(env.Serve("/upload/drop.bin", Pattern(256 * 1024, 7)));
  env.server.Fail("/upload/drop.bin", Failure::DropMidBody);
  const std::string older = "older content that must survive";
  ASSERT_TRUE(WriteFileBytes(env.card.Join("target.bin"), older));

  EXPECT_EQ(env.FetchPath("/upload/drop.bin", "target.bin"), INET_E_DOWNLOAD_FAILURE);
  EXPECT_EQ(env.CardFile("target.bin"), older);
  EXPECT_EQ(FolderEntries(env.card.path()), std::set<std::string>{"target.bin"});
}

}  // namespace
