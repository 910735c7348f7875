// The window program refuses a malformed host setting, and a folder argument that names
// no folder, before any window opens: with no display at all it still answers with exit
// status 2 and a message on standard error. --help and --version print without a window,
// and without a display the program says that it needs one instead of being aborted by
// the windowing system.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace {

struct Ended {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the window program without a display, with `environment` added, to its end.
Ended RunWithoutDisplay(std::vector<std::string> arguments,
                        std::vector<std::pair<std::string, std::string>> environment = {}) {
  ChildOptions options;
  options.program = TARVELLO_GUI_PATH;
  options.arguments = std::move(arguments);
  options.environment = std::move(environment);
  options.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TARVELLO_UPDATE_HOST"};
  // No settings file of the user's account plays a part.
  options.environment.emplace_back("XDG_CONFIG_HOME", "/nonexistent/configuration");
  ChildProcess child(options);
  Ended ended;
  if (!child.ok() || !child.WaitForExit(std::chrono::seconds(20))) return ended;
  ended.status = child.ExitCode();
  ended.out = child.out();
  ended.err = child.err();
  return ended;
}

}  // namespace

TEST(UpdateHost, ProgramRefusesAMalformedSettingWithStatusTwo) {
  for (const char* value : {"user@host", "host/path", "two words", "host:99999"}) {
    SCOPED_TRACE(value);
    Ended ended = RunWithoutDisplay({}, {{"TARVELLO_UPDATE_HOST", value}});
    EXPECT_EQ(ended.status, 2);
    EXPECT_EQ(ended.err.rfind("tarvello: TARVELLO_UPDATE_HOST: \"", 0), 0u) << ended.err;
    EXPECT_NE(ended.err.find("is not a plain host"), std::string::npos) << ended.err;
  }
}

// `tarvello FOLDER` runs in FOLDER; one that is not there ends it first of all.
TEST(StartupFolder, ProgramRefusesAFolderThatIsNotThereWithStatusTwo) {
  Ended ended = RunWithoutDisplay({"/nonexistent/card"});
  EXPECT_EQ(ended.status, 2);
  EXPECT_EQ(ended.err, "tarvello: /nonexistent/card: not a folder that can be entered\n");
  EXPECT_EQ(ended.out, "");
}

TEST(WindowProgram, HelpAndVersionPrintWithoutAWindow) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    Ended ended = RunWithoutDisplay({option});
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.out.rfind("usage: tarvello [--host HOST[:PORT]] [--choose-folder] [FOLDER]\n", 0), 0u) << ended.out;
    EXPECT_EQ(ended.err, "");
  }
  for (const char* option : {"--version", "-V"}) {
    SCOPED_TRACE(option);
    Ended ended = RunWithoutDisplay({option});
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.out, std::string("tarvello " TARVELLO_VERSION "\nbuilt-in update host: ") +
                             TARVELLO_DEFAULT_UPDATE_HOST + "\nCopyright 2026 The Tarvello developers. MIT License.\n");
    EXPECT_EQ(ended.err, "");
  }
}

// No display at all, or an X display that nobody serves: a message and a status of its
// own (3), where the windowing system would have aborted the program (SIGABRT).
TEST(WindowProgram, WithoutADisplaySaysSoAndExitsThree) {
  const std::string said =
      "tarvello: there is no display to show the window on (DISPLAY and WAYLAND_DISPLAY name none that "
      "answers); tarvello-cli runs the same update without one\n";
  const std::vector<std::pair<std::string, std::string>> settings[] = {
      {},
      {{"DISPLAY", ":7391"}},
      {{"WAYLAND_DISPLAY", "no-such-compositor"}, {"XDG_RUNTIME_DIR", "/nonexistent"}},
      {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":7391"}},
  };
  for (const auto& environment : settings) {
    SCOPED_TRACE(environment.empty() ? std::string("nothing") : environment.front().first);
    Ended ended = RunWithoutDisplay({}, environment);
    EXPECT_EQ(ended.status, 3);
    EXPECT_EQ(ended.err, said);
    EXPECT_EQ(ended.out, "");
  }
}

// A usage error is one line that names it, and where to look; nothing else is done.
TEST(WindowProgram, UsageErrorsNameTheirReason) {
  struct Row {
    std::vector<std::string> arguments;
    const char* reason;
  };
  const Row rows[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--firmware"}, "unknown option '--firmware' (the firmware update is tarvello-cli --firmware)"},
      {{"/a", "/b"}, "only one FOLDER may be given"},
      {{"--host"}, "--host needs a value: HOST or HOST:PORT"},
      {{"--host=a", "--host", "b"}, "--host given twice"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    Ended ended = RunWithoutDisplay(row.arguments);
    EXPECT_EQ(ended.status, 2);
    EXPECT_EQ(ended.err, std::string("tarvello: ") + row.reason + "\nTry 'tarvello --help' for more information.\n");
    EXPECT_EQ(ended.out, "");
  }
}
