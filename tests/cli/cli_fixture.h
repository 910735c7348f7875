// Test support for the runner's tests: tarvello-cli started in a card folder against a
// loopback server, the way a user's shell starts it.
#pragma once

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#endif

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace cli_test {

using std::chrono::milliseconds;
using std::chrono::seconds;

inline void Put(const std::string& root, const std::string& relative, const std::string& bytes) {
  ASSERT_TRUE(WriteTreeFile(root, relative, bytes)) << relative;
}

inline bool HoldsPartFile(const std::vector<std::string>& names) {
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
  struct Result {
    int status = -1;
    std::string out;
    std::string err;
  };

  // Runs the runner in the card folder with `arguments` and `host` as its host setting,
  // to its end (bounded).
  Result RunCli(const std::string& host, std::vector<std::string> arguments = {}) const {
    ChildOptions options = Runner(std::move(arguments));
    options.environment.front().second = host;
    ChildProcess child(options);
    Result result;
    if (!child.ok() || !child.WaitForExit(kEndsBy)) return result;
    result.status = child.ExitCode();
    result.out = child.out();
    result.err = child.err();
    return result;
  }

  std::string Host() const { return "127.0.0.1:" + std::to_string(server.Port()); }

  // The runner in the card folder, as RunCli starts it, with more control over its end.
  ChildOptions Runner(std::vector<std::string> arguments = {}) const {
    ChildOptions options;
    options.program = TARVELLO_CLI_PATH;
    options.arguments = std::move(arguments);
    options.directory = card.path();
    // The host first (RunCli replaces it); no settings file of the user's account plays
    // a part.
    options.environment = {{"TARVELLO_UPDATE_HOST", Host()}, {"XDG_CONFIG_HOME", configuration.path()}};
    // Nor a COLUMNS of the shell the tests run in: a terminal the tests make has the width
    // they give it, or none.
    options.unsetEnvironment = {"DISPLAY", "COLUMNS"};
    return options;
  }

  // Waits (bounded) until the server holds an answer in its stall, while the child runs
  // (several, when several stalled files are in flight at once).
  void WaitForStall(ChildProcess& child) {
    const auto end = std::chrono::steady_clock::now() + kStallsBy;
    while (server.StalledCount() == 0 && std::chrono::steady_clock::now() < end && child.Pump(milliseconds(20))) {
    }
    ASSERT_GE(server.StalledCount(), 1) << child.Describe() << "\n" << child.out() << child.err();
    // The stop must meet a file in the making, or "no temporary left" would prove nothing.
    ASSERT_TRUE(HoldsPartFile(RunTemporaries(card.path()))) << testing::PrintToString(RunTemporaries(card.path()));
  }

  ScopedTempDir serverRoot;
  ScopedTempDir card;
  ScopedTempDir configuration;
  TestServer server{serverRoot.path()};
};

// Whether the runner ended the way a program ends whose output's reader went away: on POSIX
// by SIGPIPE, on Windows with ERROR_NO_DATA ("the pipe is being closed") as its status.
inline bool EndedByBrokenOutput(const ChildProcess& child) {
#ifdef _WIN32
  return child.Exited() && child.ExitCode() == 232;
#else
  return child.TermSignal() == SIGPIPE;
#endif
}

inline constexpr const char* kOneFileManifest = "<TW>\n<Total>1</Total>\n<File>a:b.dat</File>\n</TW>\n";

}  // namespace cli_test
