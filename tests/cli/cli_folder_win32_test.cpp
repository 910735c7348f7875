// tarvello-cli.exe and what only Windows has: a device as the folder argument, which the
// system lets a program enter as its current directory although it is no folder on a disk,
// and "/?" for help.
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

// "/?" is Windows' own way to ask a program for its help.
TEST_F(CliTest, SlashQuestionMarkPrintsTheHelp) {
  Result help = RunCli(Host(), {"/?"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: tarvello-cli [--firmware] [--host HOST[:PORT]] [--verbose] [FOLDER]\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
}
