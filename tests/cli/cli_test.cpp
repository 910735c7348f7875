// tarvello-cli as a user runs it: standard output, standard error and exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace {


struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the runner in `directory` with `arguments` and the given host setting.
Result RunCli(const std::string& directory, const std::string& host, const std::string& arguments) {
  ScopedTempDir scratch;
  std::string errPath = scratch.Join("stderr");
  std::string command = "cd '" + directory + "' && env -u DISPLAY TARVELLO_UPDATE_HOST='" + host + "' " +
                        TARVELLO_CLI_PATH + " " + arguments + " 2>'" + errPath + "'";
  Result result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> chunk;
  size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) result.out.append(chunk.data(), n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  (void)ReadFileBytes(errPath, &result.err);
  return result;
}

void Put(const std::string& root, const std::string& relative, const std::string& bytes) {
  ASSERT_TRUE(WriteTreeFile(root, relative, bytes)) << relative;
}

class CliTest : public testing::Test {
 protected:
  std::string Host() const { return "127.0.0.1:" + std::to_string(server.Port()); }
  ScopedTempDir serverRoot;
  ScopedTempDir card;
  TestServer server{serverRoot.path()};
};

}  // namespace

TEST_F(CliTest, DataUpdatePrintsTheLogAndTheBoxAndExitsZero) {
  Put(serverRoot.path(), "upload/edog_config.ini", "<TW>\n<Total>1</Total>\n<File>a:b.dat</File>\n</TW>\n");
  Put(serverRoot.path(), "upload/TW/a/b.dat", "bytes");
  Result r = RunCli(card.path(), Host(), "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Connecting to server, please waiting...\r\n"
            ">>ConfigFileParse total: 1\r\n<fileCount>: 1!\r\n"
            ">>ConfigFileParse file folder: a\r\n>>ConfigFileParse file folder: b.dat\r\n"
            ">>ConfigFileParse file folder: 1, name: b.dat\r\n>>ConfigFileParse success!\r\n"
            "MainDlg->fileCount 1\r\n>>DownloadAllFile success!\r\n"
            ">>Download finished!\r\nPlease plug out the USB cable!\r\n");
  EXPECT_EQ(r.err, "數據更新成功！\n");
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(card.Join("a/b.dat"), &bytes));
  EXPECT_EQ(bytes, "bytes");
}

TEST_F(CliTest, FailuresExitOneAndBadArgumentsTwo) {
  Result missing = RunCli(card.path(), Host(), "");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "數據下載失敗，請重試！<1004>\n");

  Result noDevice = RunCli(card.path(), Host(), "--firmware");
  EXPECT_EQ(noDevice.status, 1);
  EXPECT_EQ(noDevice.out, "Connecting to server, please waiting...\r\ncan't open\n>>SD card can't find the device name!\r\n");
  EXPECT_EQ(noDevice.err, "程序下載失敗，請重試！<2001>\n");

  Result bogus = RunCli(card.path(), Host(), "--bogus");
  EXPECT_EQ(bogus.status, 2);
  EXPECT_NE(bogus.err.find("usage: tarvello-cli"), std::string::npos);
  EXPECT_TRUE(bogus.out.empty());

  Result badHost = RunCli(card.path(), "user@host", "");
  EXPECT_EQ(badHost.status, 2);
  EXPECT_NE(badHost.err.find("TARVELLO_UPDATE_HOST"), std::string::npos);

  Result help = RunCli(card.path(), Host(), "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: tarvello-cli", 0), 0u);
}
