// tarvello-cli's progress line on a terminal narrower than the usual 80 columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"

using namespace cli_test;

namespace {

// The pieces of what the runner wrote that a carriage return or a line end delimits: each
// is what one stretch of writing put on a terminal row.
std::vector<std::string> Stretches(const std::string& shown) {
  std::vector<std::string> stretches(1);
  for (char c : shown) {
    if (c == '\r' || c == '\n') {
      stretches.emplace_back();
    } else {
      stretches.back() += c;
    }
  }
  return stretches;
}

}  // namespace

// The line is drawn on a terminal of 40 columns, as `stty cols 40` leaves it: every drawing
// of it, and every erasure, keeps within 39 columns, so that the cursor never wraps to the
// next row and the carriage return goes on redrawing and erasing in place.
TEST_F(CliTest, TheProgressLineKeepsWithinANarrowTerminal) {
  constexpr std::size_t kTerminalColumns = 40;
  Put(serverRoot.path(), "upload/edog_config.ini",
      "<TW>\n<Total>1</Total>\n<File>data:maps:the_northern_region_of_the_map.dat</File>\n</TW>\n");
  Put(serverRoot.path(), "upload/TW/data/maps/the_northern_region_of_the_map.dat", std::string(1 << 20, 'x'));
  server.Fail("/upload/TW/data/maps/the_northern_region_of_the_map.dat", TestServer::Failure::Stall);

  // The terminal's size is set through the runner's own standard error, then the runner
  // takes the shell's place.
  ChildOptions options = Runner();
  options.arguments = {"-c", "stty cols " + std::to_string(kTerminalColumns) + " rows 24 <&2 && exec \"$0\"",
                       options.program};
  options.program = "/bin/sh";
  options.standardOutput = ChildOptions::Output::SharedTerminal;
  ChildProcess child(options);
  ASSERT_TRUE(child.ok());
  // Half of the file is in and the rest held back: the line is drawn, and drawn again as
  // its rate becomes known.
  const std::string figures = "512.0 KiB of 1.0 MiB";
  const auto drawings = [&] {
    std::size_t count = 0;
    for (const std::string& stretch : Stretches(child.out()))
      if (stretch.find(figures) != std::string::npos) ++count;
    return count;
  };
  const auto end = std::chrono::steady_clock::now() + kStallsBy;
  while (drawings() < 3 && std::chrono::steady_clock::now() < end && child.Pump(milliseconds(20))) {
  }
  ASSERT_GE(drawings(), 3u) << testing::PrintToString(child.out());
  server.ReleaseStalls();
  ASSERT_TRUE(child.WaitForExit(kEndsBy));
  EXPECT_EQ(child.ExitCode(), 0) << child.Describe();

  // The log's own lines may be longer than the terminal (it wraps them, and they end with
  // a line end); the stretches of the progress line are its drawings and its blanks.
  for (const std::string& stretch : Stretches(child.out())) {
    const bool drawing = stretch.find(figures) != std::string::npos;
    const bool blanks = !stretch.empty() && stretch.find_first_not_of(' ') == std::string::npos;
    if (drawing || blanks) {
      EXPECT_LT(stretch.size(), kTerminalColumns) << testing::PrintToString(stretch);
    }
  }
}
