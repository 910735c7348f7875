// The window program where only Linux has no display: it says that it needs one instead of
// being aborted by the windowing system.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/app/window_program.h"

using namespace window_program_test;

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

