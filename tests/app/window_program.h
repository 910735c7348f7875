// Test support for the window program's tests: `tarvello` started as a user's shell starts
// it, with no display, to its end.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace window_program_test {

struct Ended {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the window program (or the copy of it at `program`) without a display, with
// `environment` added, to its end (bounded).
inline Ended RunWithoutDisplay(std::vector<std::string> arguments,
                               std::vector<std::pair<std::string, std::string>> environment = {},
                               std::string program = TARVELLO_GUI_PATH) {
  ChildOptions options;
  options.program = std::move(program);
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

}  // namespace window_program_test
