// A chunked body that ends with the connection before its last chunk is not the whole
// file. The libcurl transport tells it from a whole one. WinHTTP decodes the chunks
// itself and, under Wine, reports such a body as a normal end of data, so the Windows
// build does not run these (see tests/CMakeLists.txt).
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

TEST_F(DownloadReplyTest, ChunkedBodyCutShortLeavesTheOlderFileAlone) {
  const std::vector<ReplyCase> rows = {
      {"chunks cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabcd", AfterReply::Close},
      {"chunked body without its last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n",
       AfterReply::Close},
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
