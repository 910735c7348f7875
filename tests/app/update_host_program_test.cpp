// The window program refuses a malformed host setting, and a folder argument that names
// no folder, before any window opens: with no display at all it still answers with exit
// status 2 and a message on standard error.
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
  options.environment.emplace_back("QT_QPA_PLATFORM", "none");
  options.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY"};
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
