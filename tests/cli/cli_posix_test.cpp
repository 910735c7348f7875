// tarvello-cli and what only POSIX systems have: stop signals, nohup, a terminal.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"

using namespace cli_test;

// A stop while the runner waits for a stalled answer, of the file or of the manifest before
// it: a stop signal, or its standard output's reader going away (the test closes its end of
// the pipe, or the master side of the pseudo-terminal), which the runner must notice without
// a write of its own, the stalled answer giving it none. The transfer stops, its temporary
// file and the manifest copy go, the old file stays, no box is printed, and the runner ends
// by that signal, or by SIGPIPE for the closed output.
struct StopCase {
  const char* name;
  int signal;  // 0: no signal; the test closes its end of the runner's standard output
  ChildOptions::Output output;
  const char* stalledPath;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class CliStopTest : public CliTest, public testing::WithParamInterface<StopCase> {};

TEST_P(CliStopTest, EndsTheRunLikeClosingTheWindowAndThenBySignal) {
  const StopCase& c = GetParam();
  Put(serverRoot.path(), "upload/edog_config.ini", kOneFileManifest);
  Put(serverRoot.path(), "upload/TW/a/b.dat", "the new version of the file");
  Put(card.path(), "a/b.dat", "the old version");
  server.Fail(c.stalledPath, TestServer::Failure::Stall);

  ChildOptions options = Runner();
  options.standardOutput = c.output;
  ChildProcess child(options);
  ASSERT_TRUE(child.ok());
  WaitForStall(child);
  if (c.signal != 0) {
    ASSERT_TRUE(child.Signal(c.signal));
  } else {
    child.CloseOutput();
  }
  ASSERT_TRUE(child.WaitForExit(kEndsBy)) << "still running after the stop";

  EXPECT_EQ(child.TermSignal(), c.signal != 0 ? c.signal : SIGPIPE) << child.Describe();
  EXPECT_EQ(ReadTreeFile(card.path(), "a/b.dat"), "the old version");
  EXPECT_EQ(RunTemporaries(card.path()), std::vector<std::string>{});
  EXPECT_EQ(child.err(), "");
}

constexpr auto kPipe = ChildOptions::Output::Pipe;
constexpr auto kTerminal = ChildOptions::Output::Terminal;

INSTANTIATE_TEST_SUITE_P(
    Stops, CliStopTest,
    testing::Values(StopCase{"TermInFile", SIGTERM, kPipe, "/upload/TW/a/b.dat"},
                    StopCase{"IntInFile", SIGINT, kPipe, "/upload/TW/a/b.dat"},
                    StopCase{"HupInFile", SIGHUP, kPipe, "/upload/TW/a/b.dat"},
                    StopCase{"TermInManifest", SIGTERM, kPipe, "/upload/edog_config.ini"},
                    StopCase{"IntInManifest", SIGINT, kPipe, "/upload/edog_config.ini"},
                    StopCase{"HupInManifest", SIGHUP, kPipe, "/upload/edog_config.ini"},
                    StopCase{"ClosedPipeInFile", 0, kPipe, "/upload/TW/a/b.dat"},
                    StopCase{"ClosedPipeInManifest", 0, kPipe, "/upload/edog_config.ini"},
                    StopCase{"ClosedTerminalInFile", 0, kTerminal, "/upload/TW/a/b.dat"}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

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

// A name from the manifest holding ESC, BEL, TAB, DEL and the C1 control CSI (U+009B): on a terminal each shows escaped and the line ends stay; into a pipe the bytes
// are exact.
TEST_F(CliTest, ControlCharactersAreEscapedOnATerminalAndExactIntoAPipe) {
  // The manifest is Latin-1: byte 0x9B is U+009B, the one-byte form of the terminal's
  // control sequence introducer ("\x9b2J" clears the screen), which the log carries as
  // UTF-8. DEL and the C1 controls are the controls a card can hold in a name; the C0
  // ones (ESC among them) are refused by the parser, which escapes them in its own line.
  const std::string latin1Name = "x\x7fy\x9b" "2Jq.dat";
  const std::string utf8Name = "x\x7fy\xc2\x9b" "2Jq.dat";
  const std::string shownName = "x\\x7fy\\u009b2Jq.dat";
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

  Result intoPipe = RunCli(Host());
  EXPECT_EQ(intoPipe.status, 0);
  EXPECT_EQ(intoPipe.out, log(utf8Name));
  EXPECT_EQ(ReadTreeFile(card.path(), "a/" + utf8Name), "bytes");
}

// The settings file in the user's configuration folder: $XDG_CONFIG_HOME, else ~/.config,
// each with tarvello/tarvello.ini; a broken one is named.
TEST_F(CliTest, TheHostComesFromTheUsersConfigurationFolder) {
  Put(serverRoot.path(), "upload/edog_config.ini", kOneFileManifest);
  Put(serverRoot.path(), "upload/TW/a/b.dat", "bytes");
  ScopedTempDir home;
  for (bool fromXdg : {true, false}) {
    SCOPED_TRACE(fromXdg ? "XDG_CONFIG_HOME" : "HOME");
    ChildOptions options = Runner();
    options.environment = {{"HOME", home.path()}};
    options.unsetEnvironment = {"DISPLAY", "TARVELLO_UPDATE_HOST", "XDG_CONFIG_HOME"};
    if (fromXdg) options.environment.emplace_back("XDG_CONFIG_HOME", configuration.path());
    // The other file names a server that nobody serves: the run succeeds only from this one.
    Put(fromXdg ? home.path() : configuration.path(),
        fromXdg ? ".config/tarvello/tarvello.ini" : "tarvello/tarvello.ini", "host = 127.0.0.1:1\n");
    Put(fromXdg ? configuration.path() : home.path(),
        fromXdg ? "tarvello/tarvello.ini" : ".config/tarvello/tarvello.ini", "host = " + Host() + "\n");
    ChildProcess child(options);
    ASSERT_TRUE(child.ok());
    ASSERT_TRUE(child.WaitForExit(kEndsBy));
    EXPECT_EQ(child.ExitCode(), 0) << child.err();
    EXPECT_EQ(child.err(), "數據更新成功！\n");
  }

  Put(configuration.path(), "tarvello/tarvello.ini", "host: " + Host() + "\n");
  Result broken = RunCli(Host());  // the environment comes first: the file is not read
  EXPECT_EQ(broken.status, 0) << broken.err;
  ChildOptions options = Runner();
  options.unsetEnvironment.push_back("TARVELLO_UPDATE_HOST");
  options.environment.erase(options.environment.begin());
  ChildProcess child(options);
  ASSERT_TRUE(child.ok());
  ASSERT_TRUE(child.WaitForExit(kEndsBy));
  EXPECT_EQ(child.ExitCode(), 2);
  EXPECT_EQ(child.err(), "tarvello-cli: " + configuration.path() +
                             "/tarvello/tarvello.ini, line 1: not a setting (expected `host = HOST[:PORT]`)\n");
}

// A folder as a desktop launcher passes it: a file:// URL of this computer, %-escapes
// decoded; one of another computer is refused as a folder that cannot be entered.
TEST_F(CliTest, AFileUrlNamesTheCard) {
  Put(serverRoot.path(), "upload/edog_config.ini", kOneFileManifest);
  Put(serverRoot.path(), "upload/TW/a/b.dat", "bytes");
  Put(card.path(), "My Card/R7305K", "DEV02\r\n");
  for (const std::string& url : {"file://" + card.path() + "/My%20Card", "FILE://localhost" + card.path() + "/My Card"}) {
    SCOPED_TRACE(url);
    Result r = RunCli(Host(), {url});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadTreeFile(card.path(), "My Card/a/b.dat"), "bytes");
  }
  Result elsewhere = RunCli(Host(), {"file://server.example" + card.path()});
  EXPECT_EQ(elsewhere.status, 2);
  EXPECT_EQ(elsewhere.err, "tarvello-cli: file://server.example" + card.path() + ": not a folder that can be entered\n");
}

// On a terminal a status line shows the file that is arriving, drawn over itself and erased
// before the next log line and the box: without the drawings the terminal holds exactly what
// a pipe gets. Into a pipe nothing of it appears (the other tests compare whole outputs).
TEST_F(CliTest, AProgressLineShowsOnATerminalWhileAFileArrives) {
  Put(serverRoot.path(), "upload/edog_config.ini",
      "<TW>\n<Total>1</Total>\n<File>data:maps:north.dat</File>\n</TW>\n");
  Put(serverRoot.path(), "upload/TW/data/maps/north.dat", std::string(1 << 20, 'x'));
  server.Fail("/upload/TW/data/maps/north.dat", TestServer::Failure::Stall);

  ChildOptions options = Runner();
  options.standardOutput = ChildOptions::Output::SharedTerminal;
  ChildProcess child(options);
  ASSERT_TRUE(child.ok());
  // Half of the file is in, the rest held back: the line shows it.
  const std::string drawn = "\rdata/maps/north.dat  512.0 KiB of 1.0 MiB";
  const auto end = std::chrono::steady_clock::now() + kStallsBy;
  while (child.out().find(drawn) == std::string::npos && std::chrono::steady_clock::now() < end &&
         child.Pump(milliseconds(20))) {
  }
  ASSERT_NE(child.out().find(drawn), std::string::npos) << testing::PrintToString(child.out());
  server.ReleaseStalls();
  ASSERT_TRUE(child.WaitForExit(kEndsBy));
  EXPECT_EQ(child.ExitCode(), 0) << child.Describe();

  // What the terminal shows at the end: the line is drawn and erased with carriage returns
  // and blanks, so once it is gone the screen holds the log and the box alone, each line
  // free of what the status line left there.
  const std::string shown = child.out();
  std::vector<std::string> screen(1);
  std::size_t column = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const char c = shown[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      screen.emplace_back();
      column = 0;
    } else {
      // One cell per character: a UTF-8 lead byte takes its continuation bytes along.
      std::size_t length = 1;
      while (i + length < shown.size() && (static_cast<unsigned char>(shown[i + length]) & 0xC0) == 0x80) ++length;
      std::string& line = screen.back();
      std::vector<std::string> cells;
      for (std::size_t at = 0; at < line.size();) {
        std::size_t n = 1;
        while (at + n < line.size() && (static_cast<unsigned char>(line[at + n]) & 0xC0) == 0x80) ++n;
        cells.push_back(line.substr(at, n));
        at += n;
      }
      if (cells.size() <= column) cells.resize(column + 1, " ");
      cells[column++] = shown.substr(i, length);
      line.clear();
      for (const std::string& cell : cells) line += cell;
      i += length - 1;
    }
  }
  std::string withoutLine;
  for (std::string& line : screen) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    withoutLine += line + "\n";
  }
  EXPECT_EQ(withoutLine,
            "Connecting to server, please waiting...\n"
            ">>ConfigFileParse total: 1\n<fileCount>: 1!\n"
            ">>ConfigFileParse file folder: data\n>>ConfigFileParse file folder: maps\n"
            ">>ConfigFileParse file folder: north.dat\n"
            ">>ConfigFileParse file folder: 2, name: north.dat\n>>ConfigFileParse success!\n"
            "MainDlg->fileCount 1\n>>DownloadAllFile success!\n"
            ">>Download finished!\nPlease plug out the USB cable!\n"
            "數據更新成功！\n\n")
      << testing::PrintToString(shown);
  // It was erased before the log went on: blanks over it, between two carriage returns.
  const std::size_t success = shown.find(">>DownloadAllFile success!");
  ASSERT_NE(success, std::string::npos);
  const std::size_t blanksFrom = shown.rfind('\r', success - 2) + 1;
  ASSERT_EQ(shown[success - 1], '\r') << testing::PrintToString(shown);
  const std::string blanks = shown.substr(blanksFrom, success - 1 - blanksFrom);
  EXPECT_GE(blanks.size(), drawn.size() - 1);
  EXPECT_EQ(blanks.find_first_not_of(' '), std::string::npos) << testing::PrintToString(shown);
}
