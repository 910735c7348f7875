// tarvello-cli as a user runs it: standard output, standard error and exit status.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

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

bool HoldsPartFile(const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (name.ends_with(".part")) return true;
  return false;
}

// How long a run may take to reach its stalled answer, and to end once it is told to stop.
// The second bound is below the runner's own stall limit (30 s), so a run that ended by
// that limit instead of the stop is not taken for a stopped one.
constexpr auto kStallsBy = seconds(30);
constexpr auto kEndsBy = seconds(20);

class CliTest : public testing::Test {
 protected:
  std::string Host() const { return "127.0.0.1:" + std::to_string(server.Port()); }

  // The runner in the card folder, as RunCli starts it, with more control over its end.
  ChildOptions Runner(std::vector<std::string> arguments = {}) const {
    ChildOptions options;
    options.program = TARVELLO_CLI_PATH;
    options.arguments = std::move(arguments);
    options.directory = card.path();
    options.environment = {{"TARVELLO_UPDATE_HOST", Host()}};
    options.unsetEnvironment = {"DISPLAY"};
    return options;
  }

  // Waits (bounded) until the server holds one answer in its stall, while the child runs.
  void WaitForStall(ChildProcess& child) {
    const auto end = std::chrono::steady_clock::now() + kStallsBy;
    while (server.StalledCount() == 0 && std::chrono::steady_clock::now() < end && child.Pump(milliseconds(20))) {
    }
    ASSERT_EQ(server.StalledCount(), 1) << child.Describe() << "\n" << child.out() << child.err();
    // The stop must meet a file in the making, or "no temporary left" would prove nothing.
    ASSERT_TRUE(HoldsPartFile(RunTemporaries(card.path()))) << testing::PrintToString(RunTemporaries(card.path()));
  }

  ScopedTempDir serverRoot;
  ScopedTempDir card;
  TestServer server{serverRoot.path()};
};

constexpr const char* kOneFileManifest = "<TW>\n<Total>1</Total>\n<File>a:b.dat</File>\n</TW>\n";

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

// A stop signal while the runner waits for a stalled answer, of the file or of the manifest
// before it: the transfer stops, its temporary file and the manifest copy go, the old file
// stays, no box is printed, and the runner ends by that signal.
struct SignalCase {
  const char* name;
  int signal;
  const char* stalledPath;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class CliSignalTest : public CliTest, public testing::WithParamInterface<SignalCase> {};

TEST_P(CliSignalTest, EndsTheRunLikeClosingTheWindowAndThenBySignal) {
  const SignalCase& c = GetParam();
  Put(serverRoot.path(), "upload/edog_config.ini", kOneFileManifest);
  Put(serverRoot.path(), "upload/TW/a/b.dat", "the new version of the file");
  Put(card.path(), "a/b.dat", "the old version");
  server.Fail(c.stalledPath, TestServer::Failure::Stall);

  ChildProcess child(Runner());
  ASSERT_TRUE(child.ok());
  WaitForStall(child);
  ASSERT_TRUE(child.Signal(c.signal));
  ASSERT_TRUE(child.WaitForExit(kEndsBy)) << "still running after the signal";

  EXPECT_EQ(child.TermSignal(), c.signal) << child.Describe();
  EXPECT_EQ(ReadTreeFile(card.path(), "a/b.dat"), "the old version");
  EXPECT_EQ(RunTemporaries(card.path()), std::vector<std::string>{});
  EXPECT_EQ(child.err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CliSignalTest,
    testing::Values(SignalCase{"TermInFile", SIGTERM, "/upload/TW/a/b.dat"},
                    SignalCase{"IntInFile", SIGINT, "/upload/TW/a/b.dat"},
                    SignalCase{"HupInFile", SIGHUP, "/upload/TW/a/b.dat"},
                    SignalCase{"TermInManifest", SIGTERM, "/upload/edog_config.ini"},
                    SignalCase{"IntInManifest", SIGINT, "/upload/edog_config.ini"},
                    SignalCase{"HupInManifest", SIGHUP, "/upload/edog_config.ini"}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// Under nohup a hang-up is meant to be ignored, and stays so; the next signal still stops
// the run. (Both may be taken at once: a hang-up that counted would win, being the lower.)
TEST_F(CliTest, AHangUpIgnoredByNohupStaysIgnored) {
  Put(serverRoot.path(), "upload/edog_config.ini", kOneFileManifest);
  Put(serverRoot.path(), "upload/TW/a/b.dat", "the new version of the file");
  Put(card.path(), "a/b.dat", "the old version");
  server.Fail("/upload/TW/a/b.dat", TestServer::Failure::Stall);

  ChildOptions options = Runner();
  options.arguments.insert(options.arguments.begin(), options.program);
  options.program = "nohup";
  ChildProcess child(options);
  ASSERT_TRUE(child.ok());
  WaitForStall(child);
  ASSERT_TRUE(child.Signal(SIGHUP));
  ASSERT_TRUE(child.Signal(SIGTERM));
  ASSERT_TRUE(child.WaitForExit(kEndsBy)) << "still running after the signal";

  EXPECT_EQ(child.TermSignal(), SIGTERM) << child.Describe();
  EXPECT_EQ(RunTemporaries(card.path()), std::vector<std::string>{});
  EXPECT_EQ(child.err(), "");
}

// Nobody reads the log any more: the write that meets the closed pipe stops the run as
// SIGPIPE would have (after the teardown the runner ends by it), instead of killing the
// runner half-way with the manifest copy left on the card. The first file was complete
// before that write; the second stays as it was.
TEST_F(CliTest, AClosedStandardOutputStopsTheRunAndEndsItBySigpipe) {
  Put(serverRoot.path(), "upload/edog_config.ini",
      "<TW>\n<Total>2</Total>\n<File>a:one.dat</File>\n<File>a:two.dat</File>\n</TW>\n");
  Put(serverRoot.path(), "upload/TW/a/one.dat", "the new first file");
  Put(serverRoot.path(), "upload/TW/a/two.dat", "the new second file");
  Put(card.path(), "a/one.dat", "old first");
  Put(card.path(), "a/two.dat", "old second");
  server.Fail("/upload/TW/a/one.dat", TestServer::Failure::Stall);
  server.Fail("/upload/TW/a/two.dat", TestServer::Failure::Stall);

  ChildProcess child(Runner());
  ASSERT_TRUE(child.ok());
  WaitForStall(child);
  child.CloseOutput();
  server.ReleaseStalls();
  ASSERT_TRUE(child.WaitForExit(kEndsBy)) << "still running with its output closed";

  EXPECT_EQ(child.TermSignal(), SIGPIPE) << child.Describe();
  EXPECT_EQ(ReadTreeFile(card.path(), "a/one.dat"), "the new first file");
  EXPECT_EQ(ReadTreeFile(card.path(), "a/two.dat"), "old second");
  EXPECT_EQ(RunTemporaries(card.path()), std::vector<std::string>{});
  EXPECT_EQ(child.err(), "");
}

// A name from the manifest holding ESC, BEL, TAB, DEL and the C1 control CSI (U+009B): on a terminal each shows escaped and the line ends stay; into a pipe the bytes
// are exact.
TEST_F(CliTest, ControlCharactersAreEscapedOnATerminalAndExactIntoAPipe) {
  // The manifest is Latin-1: byte 0x9B is U+009B, which the log carries as UTF-8.
  const std::string latin1Name = "x\x1b[2Jy\x07\tz\x7f\x9bq.dat";
  const std::string utf8Name = "x\x1b[2Jy\x07\tz\x7f\xc2\x9bq.dat";
  const std::string shownName = "x\\x1b[2Jy\\x07\\tz\\x7f\\u009bq.dat";
  Put(serverRoot.path(), "upload/edog_config.ini",
      "<TW>\n<Total>1</Total>\n<File>a:" + latin1Name + "</File>\n</TW>\n");
  Put(serverRoot.path(), "upload/TW/a/" + utf8Name, "bytes");
  auto log = [](const std::string& name) {
    return "Connecting to server, please waiting...\r\n"
           ">>ConfigFileParse total: 1\r\n<fileCount>: 1!\r\n"
           ">>ConfigFileParse file folder: a\r\n>>ConfigFileParse file folder: " +
           name + "\r\n>>ConfigFileParse file folder: 1, name: " + name +
           "\r\n>>ConfigFileParse success!\r\n"
           "MainDlg->fileCount 1\r\n>>DownloadAllFile success!\r\n"
           ">>Download finished!\r\nPlease plug out the USB cable!\r\n";
  };

  ChildOptions options = Runner();
  options.standardOutput = ChildOptions::Output::Terminal;
  ChildProcess onTerminal(options);
  ASSERT_TRUE(onTerminal.ok());
  ASSERT_TRUE(onTerminal.WaitForExit(kEndsBy));
  EXPECT_EQ(onTerminal.ExitCode(), 0) << onTerminal.Describe();
  EXPECT_EQ(onTerminal.out(), log(shownName));
  EXPECT_EQ(onTerminal.err(), "數據更新成功！\n");

  Result intoPipe = RunCli(card.path(), Host(), "");
  EXPECT_EQ(intoPipe.status, 0);
  EXPECT_EQ(intoPipe.out, log(utf8Name));
  EXPECT_EQ(ReadTreeFile(card.path(), "a/" + utf8Name), "bytes");
}
