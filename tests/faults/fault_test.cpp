// Whole update runs that go wrong on purpose, through the main dialog: the server going
// away mid-file, a server that stalls, a file where a folder must go.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/ui/ui_platform.h"
#include "platform/net/url_download.h"
#include "tests/faults/fault_fixture.h"

using namespace fault_test;

// The server goes down while the second file is on its way: half of it has arrived, the
// connection is reset, and nothing answers afterwards.
class ServerStopsMidFileTest : public FaultRunTest, public testing::WithParamInterface<RunKind> {};

TEST_P(ServerStopsMidFileTest, FailsPromptlyAndKeepsTheOldFiles) {
  const RunKind& kind = GetParam();
  const Tree expected = Arrange(kind, Pattern(1 << 20));
  server.Fail("/" + std::string(kind.filesFolder) + "d/two.dat", TestServer::Failure::Stall);

  Start(kind);
  const auto stalledBy = Clock::now() + kLongestRun;
  while (server.StalledCount() == 0 && WorkerRunning() && Clock::now() < stalledBy) UiPlatform::WaitForEvents(20);
  ASSERT_EQ(server.StalledCount(), 1) << LogText();
  // The stop must hit a file in the making, or "no temporary file left" would prove nothing.
  EXPECT_EQ(TemporaryFiles(card.Join("d")).size(), 1u);

  const auto stopped = Clock::now();
  server.Stop();
  ASSERT_TRUE(WaitForRunEnd()) << "the run did not end";
  EXPECT_LT(Clock::now() - stopped, kEndsPromptly);

  ExpectFailedAtSecondFile(kind, expected);
  EXPECT_TRUE(Asked("d/two.dat"));
  // Nothing answers any more: a retry would have found no server.
  EXPECT_EQ(URLDownloadToFileW(nullptr, FromUtf8(server.Url("/upload/edog_config.ini")),
                               FromUtf8(serverRoot.path()) + u"\\probe", 0, nullptr),
            INET_E_CANNOT_CONNECT);
}

INSTANTIATE_TEST_SUITE_P(Runs, ServerStopsMidFileTest, testing::Values(kDataRun, kFirmwareRun),
                         [](const testing::TestParamInfo<RunKind>& info) { return std::string(info.param.name); });

// The second file stops arriving half-way and the server keeps the connection open: the
// stall limit must end the run, well before the default limit would.
TEST_F(FaultRunTest, AStallPastTheTimeLimitFailsTheRunInBoundedTime) {
  const Tree expected = Arrange(kDataRun, Pattern(1 << 20));
  server.Fail("/upload/TW/d/two.dat", TestServer::Failure::Stall);
  ScopedDownloadTimeouts timeouts(2000, 1000);

  const auto started = Clock::now();
  Run(kDataRun);
  EXPECT_LT(Clock::now() - started, kEndsPromptly);

  ExpectFailedAtSecondFile(kDataRun, expected);
  EXPECT_EQ(server.StalledCount(), 1) << "the answer was cut off by the client, not by the server";
}

// The card holds a plain file "d" where the folder of "d:two.dat" must go. Making the
// folder fails (the run does not check that), the download cannot make its file below "d"
// and fails before it asks the server, and the run fails like any failed file.
TEST_F(FaultRunTest, AFileWhereAFolderMustGoFailsTheFileAndIsLeftAlone) {
  Tree expected = Arrange(kDataRun, "new two");
  fs::remove_all(card.Join("d"));
  expected.erase("d/two.dat");
  expected["d"] = std::string("a file named d\0\n", 16);
  Put(card.path(), "d", expected["d"]);

  Run(kDataRun);

  ExpectFailedAtSecondFile(kDataRun, expected);
  EXPECT_TRUE(Asked("/upload/TW/one.dat"));
  EXPECT_FALSE(Asked("two.dat")) << "a file that cannot be stored is not fetched";
}
