// tarvello-cli.exe given a folder argument that only Windows has: a device, which the
// system lets a program enter as its current directory although it is no folder on a disk.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/cli_fixture.h"

using namespace cli_test;

// A device as the folder stops the runner with status 2 before anything is asked of the
// server, as a missing folder does; the run is never blamed on the server.
TEST_F(CliTest, ADeviceAsTheFolderIsRefused) {
  Put(serverRoot.path(), "upload/edog_config.ini", kOneFileManifest);
  Put(serverRoot.path(), "upload/TW/a/b.dat", "bytes");
  for (const std::string& folder : {std::string("NUL"), std::string("nul"), std::string("COM1"), std::string("AUX"),
                                    std::string("\\\\.\\NUL"), card.Join("NUL")}) {
    SCOPED_TRACE(folder);
    Result refused = RunCli(Host(), {folder});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("not a folder that can be entered"), std::string::npos) << refused.err;
    EXPECT_TRUE(refused.out.empty()) << refused.out;
  }
  EXPECT_TRUE(server.RequestTargets().empty()) << "a refused run asked the server";
  EXPECT_TRUE(FolderEntries(card.path()).empty());
}
