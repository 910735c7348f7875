// tarvello-cli --verbose: the cause of a failure on standard error, beside the system's own
// log and box, which stay exactly as they are without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"
#include "tests/support/socket.h"

using namespace cli_test;

TEST_F(CliTest, VerboseTellsTheCauseOfAFailureAndChangesNothingElse) {
  struct Row {
    const char* name;
    bool serverDown;
    bool folderInTheWay;    // a folder where the manifest copy goes
    const char* manifest;   // served as the manifest, or null
    std::vector<const char*> causes;  // each in the verbose run's standard error
  };
  const Row rows[] = {
      {"the listed file is missing", false, false, "<TW>\n<Total>1</Total>\n<File>a:gone.dat</File>\n</TW>\n",
       {"download of http://", "/upload/TW/a/gone.dat failed: ", "404"}},
      {"the server is down", true, false, nullptr, {"download of http://", "/upload/edog_config.ini failed: "}},
      {"a folder is in the way of the manifest copy", false, true, kOneFileManifest,
       {"card file ", "edog4406.tmp: putting it in place failed"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.manifest != nullptr) Put(serverRoot.path(), "upload/edog_config.ini", row.manifest);
    if (row.folderInTheWay) Put(card.path(), "edog4406.tmp/keep", "x");
    const std::string host = row.serverDown ? "127.0.0.1:" + std::to_string(test_socket::ClosedLoopbackPort()) : Host();

    Result plain = RunCli(host);
    Result verbose = RunCli(host, {"--verbose"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(verbose.status, plain.status);
    EXPECT_EQ(verbose.out, plain.out);
    // The box's line still ends standard error; the causes come before it.
    ASSERT_GE(verbose.err.size(), plain.err.size());
    EXPECT_EQ(verbose.err.substr(verbose.err.size() - plain.err.size()), plain.err);
    for (const char* cause : row.causes) EXPECT_NE(verbose.err.find(cause), std::string::npos) << verbose.err;
    EXPECT_EQ(plain.err.find("failed: "), std::string::npos) << plain.err;
  }
}
